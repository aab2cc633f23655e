/*
 * Checks how the playback settings and the time range of a replay service are read from XML. Each
 * test wraps a fragment in a minimal replay service, reads it into a property object and compares
 * the values, covering missing elements, full settings and refused text. Error messages are
 * compared whole, including the leading name of the reader and any line number. The time range
 * test also changes the property after reading, since a begin given as a tag has no time until it
 * is resolved.
 */
#include "XmlSnippet.hpp"
#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "recorder/config/XmlService.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace qel::recording::config;
using qel::apputils::ServiceException;
using qel::recording::testing::XmlSnippet;

namespace {
std::string replay(const std::string &body) {
    return "<dds><replay_service name='P'>" + body + "</replay_service></dds>";
}
PlaybackProperty playback(const std::string &body) {
    // The document is gone once this returns, so the property has to hold its values itself and
    // not point into the XML.
    XmlSnippet xml(replay("<playback>" + body + "</playback>"));
    return XmlService::get_playback_property(xml.find("replay_service"));
}
} // namespace

TEST(PlaybackReaders, Defaults) {
    XmlSnippet xml(replay(""));
    const PlaybackProperty property = XmlService::get_playback_property(xml.find("replay_service"));
    // Without a <playback> element the property is marked as not present but still carries usable
    // defaults, such as rate 1.0.
    EXPECT_FALSE(property.is_present());
    EXPECT_EQ(property.rate(), 1.0);
    EXPECT_FALSE(property.looping() || property.reverse_mode() ||
                 property.instance_history_replay());
    EXPECT_EQ(property.sample_order(), SampleOrder::RECEPTION_TIMESTAMP);
    EXPECT_FALSE(property.time_property().is_present());
    EXPECT_FALSE(property.debug_property().is_enabled());
    EXPECT_EQ(property.debug_property().slice_period(), dds::core::Duration(1, 0));
    EXPECT_TRUE(property.debug_property().initial_breakpoints().empty());
    EXPECT_EQ(PlaybackProperty::tag_name(), "playback");
}

TEST(PlaybackReaders, Settings) {
    // Sets each playback option away from its default, so that a reader that skipped one would
    // show.
    const PlaybackProperty property = playback(
        "<start_replay_local_time><hour>14</hour></start_replay_local_time>"
        "<enable_looping>true</enable_looping><rate>2.5</rate>"
        "<debug_mode><enabled>1</enabled><slice_period><nanosec>500000000</nanosec></slice_period>"
        "<initial_breakpoints><element label='start'>1000</element><element>2000</element>"
        "</initial_breakpoints></debug_mode>"
        "<reverse_mode>true</reverse_mode>"
        "<instance_history_replay><enabled>true</enabled></instance_history_replay>"
        "<sample_order>SOURCE_TIMESTAMP</sample_order>");
    EXPECT_TRUE(property.is_present());
    EXPECT_TRUE(property.time_property().is_present());
    EXPECT_EQ(property.time_property().hour(), 14);
    // Only the hour is given, so the minute falls back to 0.
    EXPECT_EQ(property.time_property().minute(), 0);
    EXPECT_TRUE(property.looping());
    EXPECT_EQ(property.rate(), 2.5);
    EXPECT_TRUE(property.reverse_mode());
    EXPECT_TRUE(property.instance_history_replay());
    EXPECT_EQ(property.sample_order(), SampleOrder::SOURCE_TIMESTAMP);
    const DebugProperty &debug = property.debug_property();
    EXPECT_TRUE(debug.is_enabled());
    EXPECT_EQ(debug.slice_period(), dds::core::Duration(0, 500000000));
    // The same period in nanoseconds: 0 s and 500000000 ns.
    EXPECT_EQ(debug.slice_timestamp(), 500000000);
    // Breakpoints keep the document's order, and one without a label gets an empty one.
    EXPECT_EQ(debug.initial_breakpoints(),
              (DebugProperty::Breakpoints{{1000, "start"}, {2000, ""}}));
    // The bare element does not switch the feature on; it takes an <enabled> of its own.
    EXPECT_FALSE(playback("<instance_history_replay/>").instance_history_replay());
}

TEST(PlaybackReaders, Refusals) {
    const struct {
        const char *body;
        const char *error;
    } cases[] = {
        {"<rate>fast</rate>", "get_playback_property:Invalid value of rate"},
        // A rate of 0 freezes the replay clock, a negative one runs it backwards.
        {"<rate>0</rate>", "get_playback_property:Invalid value of rate: the rate must be a "
                           "finite number greater than 0"},
        {"<rate>-1.5</rate>", "get_playback_property:Invalid value of rate: the rate must be a "
                              "finite number greater than 0"},
        {"<rate>nan</rate>", "get_playback_property:Invalid value of rate: the rate must be a "
                             "finite number greater than 0"},
        {"<rate>inf</rate>", "get_playback_property:Invalid value of rate: the rate must be a "
                             "finite number greater than 0"},
        {"<enable_looping>often</enable_looping>",
         "get_playback_property:Invalid value for looping attribute"},
        {"<reverse_mode>x</reverse_mode>",
         "get_playback_property:Invalid value for reverse mode attribute"},
        {"<instance_history_replay><enabled>x</enabled></instance_history_replay>",
         "get_playback_property:Invalid value for instance_history_replay/enabled attribute"},
        {"<debug_mode><enabled>x</enabled></debug_mode>",
         "get_debug_property:Invalid value for debug mode attribute"},
        {"<debug_mode><initial_breakpoints><element>abc</element></initial_breakpoints>"
         "</debug_mode>",
         "get_initial_breakpoints:numeric conversion failure: abc"},
        {"<start_replay_local_time>\n<minute>75</minute></start_replay_local_time>",
         "get_minute:line 2: illegal value for <minute>"},
    };
    for (const auto &c : cases) {
        try {
            playback(c.body);
            ADD_FAILURE() << c.body;
        } catch (const ServiceException &e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    // An unknown sample order raises a different exception type than the table's catch block
    // handles, so it is checked apart.
    EXPECT_THROW(playback("<sample_order>ARRIVAL</sample_order>"), dds::core::UnsupportedError);
    EXPECT_THROW(XmlService::get_debug_property(nullptr), dds::core::PreconditionNotMetError);
}

TEST(TimeRange, TagsTimesAndResolution) {
    // No <time_range> and an empty one both mean from 0 to infinity; only is_present() tells them
    // apart.
    XmlSnippet none(replay(""));
    const TimeRangeProperty absent = XmlService::get_time_range_property(none.find("replay_service"));
    EXPECT_FALSE(absent.is_present());
    EXPECT_EQ(absent.begin_timestamp(), 0);
    EXPECT_TRUE(absent.end_time().is_infinite());

    XmlSnippet empty(replay("<data_selection><time_range/></data_selection>"));
    const TimeRangeProperty open = XmlService::get_time_range_property(empty.find("replay_service"));
    EXPECT_TRUE(open.is_present());
    EXPECT_EQ(open.begin_timestamp(), 0);
    EXPECT_TRUE(open.end_time().is_infinite());

    XmlSnippet tagged(replay("<data_selection><time_range><begin_tag>T1</begin_tag>"
                             "<end_time><sec>10</sec></end_time></time_range></data_selection>"));
    TimeRangeProperty range = XmlService::get_time_range_property(tagged.find("replay_service"));
    // The begin is a tag and the end a plain time, so just one side is symbolic. The end of 10 s
    // reads as 10 * 1000000000 ns.
    EXPECT_TRUE(range.is_begin_time_symbolic());
    EXPECT_FALSE(range.is_end_time_symbolic());
    EXPECT_EQ(range.begin_tag(), "T1");
    EXPECT_EQ(range.end_timestamp(), 10000000000LL);
    // Both ways of reading the begin must refuse while it is a tag. A default of 0 would silently
    // replay from the start.
    const struct {
        std::function<void()> read;
        const char *error;
    } symbolic[] = {
        {[&] { range.begin_time(); }, "begin_time:begin_time still symbolic"},
        {[&] { range.begin_timestamp(); }, "begin_timestamp:begin_time still symbolic"},
    };
    for (const auto &c : symbolic) {
        try {
            c.read();
            ADD_FAILURE() << c.error;
        } catch (const ServiceException &e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    // Giving the begin a time and marking it resolved makes it readable: 3 s is 3000000000 ns.
    range.begin_time(dds::core::Duration(3, 0)).is_resolved(true);
    EXPECT_EQ(range.begin_timestamp(), 3000000000LL);
    // The begin moves only forward. An update to 2 s lies before the current 3 s and changes
    // nothing.
    range.update_begin_time(2000000000LL);
    EXPECT_EQ(range.begin_time(), dds::core::Duration(3, 0));
    // 5000000001 ns lies after 3 s, so it is taken and splits into 5 s and 1 ns.
    range.update_begin_time(5000000001LL);
    EXPECT_EQ(range.begin_time(), dds::core::Duration(5, 1));
}
