/*
 * Checks the step that rewrites a csv output storage into a reference to a storage plug-in, so
 * that the ordinary storage readers can handle it. The conversion changes the parsed document in
 * place: it replaces the csv element, carries its settings over as plug-in properties and declares
 * the plug-in library if the document has none. It therefore has to run before XmlService reads
 * the output storage. The tests look at both the changed tree and what the readers make of it.
 */
#include "XmlSnippet.hpp"
#include "apputils/ServiceException.hpp"
#include "recorder/config/StorageUtilsXmlSupport.hpp"
#include "recorder/config/XmlService.hpp"
#include "xml/Parser.h"
#include "xml/SaveContext.h"
#include "xml/Utils.h"

#include <gtest/gtest.h>

#include <map>

using namespace qel::recording::config;
using qel::apputils::ServiceException;
using qel::recording::testing::XmlSnippet;

namespace {

// Collects the name and value pairs below plugin, property and value. The map makes comparisons
// independent of the order in which the conversion writes them, but a name that occurs twice would
// show only its last value.
std::map<std::string, std::string> plugin_properties(const QELXMLUTILSObject *storage) {
    std::map<std::string, std::string> values;
    const QELXMLUTILSObject *value =
        child(child(child(storage, "plugin"), "property"), "value");
    for (ElementIterator it(value, ELEMENT_TAG); !it.at_end(); ++it) {
        values[child_text(*it, "name")] = child_text(*it, "value");
    }
    return values;
}

// Counts direct children only, which is enough for libraries under the root and plug-ins under a
// library.
int count_tag(const QELXMLUTILSObject *parent, const char *tag) {
    int n = 0;
    for (QELXMLUTILSObject *c = QELXMLUTILSObject_getFirstChildWithTag(parent, tag); c != nullptr;
         c = QELXMLUTILSObject_getNextSiblingWithTag(c, tag)) {
        ++n;
    }
    return n;
}

} // namespace

TEST(StorageUtils, CsvBecomesAStoragePluginWithProperties) {
    // Markup characters and long values are kept as written: they are never part of XML text.
    const std::string long_dir(3000, 'd');
    XmlSnippet xml("<dds><converter name='C'><input_storage><sqlite/><csv/></input_storage>"
                   "<output_storage><csv><workspace_dir>/out/&lt;a&amp;b&gt;/" +
                   long_dir +
                   "</workspace_dir><merge_files>true</merge_files><unbounded_seq_size_limits>"
                   "<field_name_expr max_size='10'>a.b</field_name_expr>"
                   "<field_name_expr max_size='3'>c</field_name_expr>"
                   "</unbounded_seq_size_limits></csv></output_storage></converter>"
                   "<converter name='Other'><output_storage><csv/></output_storage></converter>"
                   "</dds>");
    // The document has two converters with this tag. The one found is C, which is why Other must
    // still have its csv element after the conversion.
    QELXMLUTILSObject *converter = xml.find("converter");
    StorageUtilsXmlSupport::convert_user_tags_to_plugin(converter);

    QELXMLUTILSObject *output = child(converter, OUTPUT_STORAGE_TAG);
    EXPECT_EQ(child(output, "csv"), nullptr);
    EXPECT_EQ(attribute(child(output, "plugin"), "plugin_name"), "StorageUtilsLib::CsvStorageWriter");
    // Settings become flat strings. The entities in the workspace path are read as the characters
    // they stand for, giving "<a&b>". The size limits are joined as name=size, each followed by a
    // comma, so 10 and 3 give "a.b=10,c=3," with the last comma kept.
    const std::map<std::string, std::string> expected = {
        {"qel.recording.utils_storage.output_dir_path", "/out/<a&b>/" + long_dir},
        {"qel.recording.utils_storage.merge_output_files", "true"},
        {"qel.recording.utils_storage.csv.unbounded_seq_size_limits", "a.b=10,c=3,"},
    };
    EXPECT_EQ(plugin_properties(output), expected);
    // Only the output storage of the selected service is converted.
    EXPECT_NE(child(child(converter, INPUT_STORAGE_TAG), "csv"), nullptr);
    EXPECT_NE(child(child(QELXMLUTILSObject_lookUp(xml.root(), "Other"), OUTPUT_STORAGE_TAG), "csv"),
              nullptr);

    // The readers now see an ordinary storage plug-in.
    const StorageProperty storage = XmlService::get_output_storage(converter);
    EXPECT_TRUE(storage.has_plugin_storage());
    EXPECT_EQ(storage.plugin_storage().dynamic_library(), "qelstorageutils");
    EXPECT_EQ(storage.plugin_storage().create_function(), "CsvStorageWriter_get_storage_writer");

    // The added library is not saved with the user's configuration, and converting again
    // declares nothing twice.
    QELXMLUTILSObject *library = QELXMLUTILSObject_lookUp(xml.root(), "StorageUtilsLib");
    // Fatal on failure, since the library is passed on to further calls.
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(QELXMLUTILSObject_lookUpProcessingInstruction(library, "qel-object-save"), "0");
    // Converting the second converter needs the same plug-in. The library added for the first one
    // must be found and reused, hence one library with one plug-in afterwards.
    StorageUtilsXmlSupport::convert_user_tags_to_plugin(QELXMLUTILSObject_lookUp(xml.root(), "Other"));
    EXPECT_EQ(count_tag(xml.root(), "plugin_library"), 1);
    EXPECT_EQ(count_tag(library, "storage_plugin"), 1);

    // The document still reads back to the same values.
    char *text = QELXMLUTILSObject_toString(xml.root());
    XmlSnippet reread(text);
    DDS_String_free(text);
    EXPECT_EQ(plugin_properties(child(reread.find("converter"), OUTPUT_STORAGE_TAG)), expected);
}

TEST(StorageUtils, ConvertersWithoutCsvAreLeftAlone) {
    // Declares a library with the name that the conversion uses, but with its own dll and
    // function, to show which declaration wins. Only converter C has a csv output.
    XmlSnippet xml("<dds><plugin_library name='StorageUtilsLib'><storage_plugin "
                   "name='CsvStorageWriter'><dll>x</dll><create_function>y</create_function>"
                   "</storage_plugin></plugin_library><converter name='C'><output_storage>"
                   "<csv><workspace_dir>w</workspace_dir></csv></output_storage></converter>"
                   "<converter name='D'><output_storage><sqlite/></output_storage></converter>"
                   "</dds>");
    StorageUtilsXmlSupport::convert_user_tags_to_plugin(QELXMLUTILSObject_lookUp(xml.root(), "D"));
    // Converting D, which writes to SQLite, must not touch the csv element of its neighbour C.
    EXPECT_NE(xml.find("csv"), nullptr);
    StorageUtilsXmlSupport::convert_user_tags_to_plugin(QELXMLUTILSObject_lookUp(xml.root(), "C"));
    EXPECT_EQ(count_tag(xml.root(), "plugin_library"), 1);
    // The existing declaration is used as it stands.
    const StorageProperty storage =
        XmlService::get_output_storage(QELXMLUTILSObject_lookUp(xml.root(), "C"));
    EXPECT_EQ(storage.plugin_storage().dynamic_library(), "x");
    // Only the workspace was configured, so only its property is written. Settings left out of the
    // csv element give no property, not an empty one.
    EXPECT_EQ(plugin_properties(child(QELXMLUTILSObject_lookUp(xml.root(), "C"), OUTPUT_STORAGE_TAG)),
              (std::map<std::string, std::string>{
                  {"qel.recording.utils_storage.output_dir_path", "w"}}));
}

// A size limit needs both a field name and max_size. The second case starts with a valid entry, so
// it shows that the elements after the first are checked too.
TEST(StorageUtils, MalformedSizeLimitsAreRefused) {
    const struct {
        const char *limits;
        const char *error;
    } cases[] = {
        {"<field_name_expr>a</field_name_expr>",
         "process_unbounded_seq_size_limits:parse failure: missing max_size attribute"},
        {"<field_name_expr max_size='1'>a</field_name_expr><other/>",
         "process_unbounded_seq_size_limits:parse failure: invalid element after "
         "<field_name_expr>"},
    };
    for (const auto &c : cases) {
        XmlSnippet xml(std::string("<dds><converter name='C'><output_storage><csv>"
                                   "<unbounded_seq_size_limits>") +
                       c.limits + "</unbounded_seq_size_limits></csv></output_storage>"
                                  "</converter></dds>");
        try {
            StorageUtilsXmlSupport::convert_user_tags_to_plugin(xml.find("converter"));
            ADD_FAILURE() << c.limits;
        } catch (const ServiceException &e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}
