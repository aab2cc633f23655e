// Accessors of the recorder's property value types: a getter named after the field and a
// setter of the same name that returns the object, so that calls chain.
#pragma once

#define QEL_RECORDING_PROPERTY(Class, Type, name)                                                  \
    const Type &name() const { return name##_; }                                                   \
    Class &name(const Type &value) {                                                               \
        name##_ = value;                                                                           \
        return *this;                                                                              \
    }
