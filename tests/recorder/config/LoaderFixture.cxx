/*
 * Gives each test a new temporary directory as its working directory and undoes the set-up in
 * reverse order afterwards. Tests write files there, have load() parse them, turn the result into
 * text with router_text(), and can pass that text to engine_loads(). load() writes the role and
 * files into the shared property_, so a later call replaces them.
 */
#include "LoaderFixture.hpp"

#include "qel/routing/Property.h"
#include "router/config/CfgFileParser.h"

#include <filesystem>
#include <fstream>

namespace qel::recording::testing {

void LoaderFixture::SetUp() {
    char pattern[] = "/tmp/qel_recorder_cfg_XXXXXX";
    // mkdtemp fills in the X characters in place, so the pattern has to be a writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_dir_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_);
    config::XmlSupport::initialize_globals();
}

void LoaderFixture::TearDown() {
    config::XmlSupport::finalize_globals();
    // Leaves the temporary directory before it is removed.
    std::filesystem::current_path(previous_dir_);
    std::filesystem::remove_all(dir_);
}

std::string LoaderFixture::write_file(const std::string &name, const std::string &content) {
    std::ofstream(path(name)) << content;
    return path(name);
}

std::unique_ptr<config::XmlSupport> LoaderFixture::load(ApplicationRoleKind role,
                                                        const std::string &files) {
    property_.application_role(role).ignore_default_files(true).cfg_file(files);
    auto support = std::make_unique<config::XmlSupport>(property_);
    support->parse_and_process_config_files(property_);
    return support;
}

std::string LoaderFixture::router_text(config::XmlSupport &support) {
    const std::shared_ptr<QELXMLUTILSObject> router = support.transform_to_router_xml();
    // The returned std::string copies the characters before the temporary that owns them is
    // destroyed.
    return config::XmlSupport::convert_xml_to_string(router.get()).get();
}

bool LoaderFixture::engine_loads(const std::string &text, const std::string &service_name) {
    QEL_RoutingServiceProperty property;
    QEL_RoutingServiceProperty_initialize(&property);
    property.skip_default_files = DDS_BOOLEAN_TRUE;
    property.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    ROUTERCfgFileParser *parser = ROUTERCfgFileParser_newWithParams(&property, 0, ".");
    bool loaded = false;
    if (parser != nullptr) {
        const char *strings[] = {text.c_str()};
        // The service is looked up only after the text has loaded.
        loaded = ROUTERCfgFileParser_loadString(parser, strings, 1) == 1 &&
                 ROUTERCfgFileParser_loadService(parser, service_name.c_str()) != nullptr;
        ROUTERCfgFileParser_delete(parser);
    }
    QEL_RoutingServiceProperty_finalize(&property);
    return loaded;
}

} // namespace qel::recording::testing
