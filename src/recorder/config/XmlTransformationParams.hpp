// The parameters of the stylesheets that turn recorder configurations into routing-engine
// configurations: the names under which the recording side's plug-ins, connections and
// stream properties are known.
#pragma once

#include "xml/Transformer.h"

#include <vector>

namespace qel::recording::config {

class XmlTransformationParams {
public:
    typedef std::vector<QELXMLUTILSTransformerParam> Params;

    static const Params &transformation_parameters_record();
    static const Params &transformation_parameters_replay();
    static const Params &transformation_parameters_converter();
};

} // namespace qel::recording::config
