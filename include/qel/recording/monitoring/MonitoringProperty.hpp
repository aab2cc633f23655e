// The recording service's own monitoring settings: a value record whose setters store their
// value and return the record; nothing is checked here, nothing synchronised.
#pragma once

#include "dds/core/Duration.hpp"

namespace qel::recording::monitoring {

class MonitoringProperty {
public:
    MonitoringProperty() = default;

    // Whether the service's own monitoring runs (off by default), its sampling period and its
    // publication period (zero by default): each a getter and a setter.
    bool is_enabled() const { return is_enabled_; }
    MonitoringProperty &is_enabled(bool value) {
        is_enabled_ = value;
        return *this;
    }
    const dds::core::Duration &sampling_period() const { return sampling_period_; }
    MonitoringProperty &sampling_period(const dds::core::Duration &value) {
        sampling_period_ = value;
        return *this;
    }
    const dds::core::Duration &publication_period() const { return publication_period_; }
    MonitoringProperty &publication_period(const dds::core::Duration &value) {
        publication_period_ = value;
        return *this;
    }

private:
    bool is_enabled_ = false;
    dds::core::Duration sampling_period_;
    dds::core::Duration publication_period_;
};

} // namespace qel::recording::monitoring
