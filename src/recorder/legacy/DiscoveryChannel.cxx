/*
 * Copies up to three discovery tables from an old recording into a new discovery database. For
 * each table present, copy_table picks the column map for the recording's version, selects those
 * columns, lets their setters fill discovery records and sample information, and passes the
 * results in batches to a writer for the current layout. The records are plain DDS structures, so
 * each one is initialized before its row is read and finalized after it is stored or when an
 * exception ends the copy.
 */
#include "recorder/legacy/DiscoveryChannel.hpp"

#include "apputils/SQLiteConnection.hpp"
#include "dds/Builtin.h"
#include "recorder/fieldProviders/FieldProviderFactory.hpp"
#include "recorder/legacy/FieldProvider500.hpp"
#include "recorder/legacy/FieldProvider51Plus.hpp"
#include "recorder/sqlite/RowValues.hpp"
#include "recorder/sqlite/SQLiteStreamWriters.hpp"
#include "recorder/sqlite/TableNameBuilder.hpp"

#include <memory>
#include <vector>

namespace qel::recording::legacy {

namespace {

// How each discovery record is made and released.
template <typename Record> struct RecordLife;
// The record name is pasted into the names of its C functions. The primary template has no
// definition, so copy_table does not compile for a record type not listed below.
#define QEL_LEGACY_RECORD_LIFE(Record)                                                             \
    template <> struct RecordLife<Record> {                                                        \
        static void initialize(Record &record) { Record##_initialize(&record); }                   \
        static void finalize(Record &record) { Record##_finalize(&record); }                       \
    };
QEL_LEGACY_RECORD_LIFE(DDS_ParticipantBuiltinTopicData)
QEL_LEGACY_RECORD_LIFE(DDS_PublicationBuiltinTopicData)
QEL_LEGACY_RECORD_LIFE(DDS_SubscriptionBuiltinTopicData)
#undef QEL_LEGACY_RECORD_LIFE

// Rows are written in batches of this many, each batch in one transaction.
constexpr std::size_t BATCH_ROWS = 256;

} // namespace

DiscoveryChannel::DiscoveryChannel(const config::LegacyStorageProperty &legacy_property,
                                   const apputils::util::Path &destination)
    : legacy_fileset_(legacy_property),
      destination_disc_file_(storage::filesets::FileAccessMode::OUTPUT,
                             config::OverwritePolicyKind::OVERWRITE) {
    destination_disc_file_.database_path(destination);
}

// An absent table is skipped here; the single-table methods do not make this check themselves.
void DiscoveryChannel::copy_discovery() {
    if (legacy_fileset_.check_table_exists(DDS_PARTICIPANT_TOPIC_NAME))
        copy_participant_table();
    if (legacy_fileset_.check_table_exists(DDS_PUBLICATION_TOPIC_NAME))
        copy_publication_table();
    if (legacy_fileset_.check_table_exists(DDS_SUBSCRIPTION_TOPIC_NAME))
        copy_subscription_table();
}

void DiscoveryChannel::copy_participant_table() {
    copy_table<DDS_ParticipantBuiltinTopicData>(DDS_PARTICIPANT_TOPIC_NAME);
}

void DiscoveryChannel::copy_publication_table() {
    copy_table<DDS_PublicationBuiltinTopicData>(DDS_PUBLICATION_TOPIC_NAME);
}

void DiscoveryChannel::copy_subscription_table() {
    copy_table<DDS_SubscriptionBuiltinTopicData>(DDS_SUBSCRIPTION_TOPIC_NAME);
}

template <typename Record> void DiscoveryChannel::copy_table(const char *table) {
    const DDS_ProductVersion_t version = legacy_fileset_.product_version();
    std::unique_ptr<storage::FieldProvider> source;
    // Versions 5.1 and later within major 5 take the newer map; 5.0 and any other major number
    // take FieldProvider500.
    if (version.major == 5 && version.minor != 0)
        source = std::make_unique<FieldProvider51Plus>(table, legacy_fileset_);
    else
        source = std::make_unique<FieldProvider500>(table, legacy_fileset_);
    const storage::FieldCollection &fields = source->fields();
    const std::string statement = legacy_fileset_.select_fields(table, fields);

    qel::routing::StreamInfo stream(table, "");
    stream.type_info().type_representation(const_cast<DDS_TypeCode *>(&DDS_g_tc_null));
    const storage::FieldProviderPtr destination(
        storage::FieldProviderFactory().create(stream, storage::EStorageFormat::DESERIALIZED()));
    sqlite::SQLiteDiscoveryStorageWriter<Record> writer(destination_disc_file_, table, destination,
                                                        sqlite::TableNameBuilderFactory());

    // Sized once and never resized, because record_seq and info_seq hold pointers into these
    // vectors.
    std::vector<Record> records(BATCH_ROWS);
    std::vector<DDS_SampleInfo> infos(BATCH_ROWS);
    std::vector<Record *> record_seq;
    std::vector<DDS_SampleInfo *> info_seq;
    // Records are finalized only after the store, which still reads them. Clearing the pointer
    // lists makes the next row start again at slot 0.
    auto flush = [&] {
        writer.store(record_seq, info_seq);
        for (Record *record : record_seq)
            RecordLife<Record>::finalize(*record);
        record_seq.clear();
        info_seq.clear();
    };
    sqlite::SQLiteConnectionSet::SQLiteRowIteratorSet rows(
        legacy_fileset_.connection_set().connections());
    legacy_fileset_.connection_set().begin(statement, rows, true, true);
    try {
        for (; !rows.at_end(); ++rows) {
            const std::size_t n = record_seq.size();
            DDS_SampleInfo_initialize(&infos[n]);
            // Set before the row's setters run, so a valid_data column can still replace it.
            infos[n].valid_data = 1;
            RecordLife<Record>::initialize(records[n]);
            // Listed before its columns are read, so that the handler below also finalizes this
            // record if a setter throws.
            record_seq.push_back(&records[n]);
            info_seq.push_back(&infos[n]);
            sqlite::set_row_values(fields, rows, infos[n], &records[n],
                                   sqlite::CellTypes::CONVERTED);
            // With 600 rows, this stores 256 twice and the flush after the loop stores the
            // remaining 88.
            if (record_seq.size() == BATCH_ROWS)
                flush();
        }
        if (!record_seq.empty())
            flush();
    } catch (...) {
        // If the store itself threw, the batch is still listed and is released here; after a
        // completed flush the list is empty, so nothing is finalized twice.
        for (Record *record : record_seq)
            RecordLife<Record>::finalize(*record);
        throw;
    }
}

} // namespace qel::recording::legacy
