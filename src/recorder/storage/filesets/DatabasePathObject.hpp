// The base of every database file object of a recording: where its file is, and how an
// existing or missing file is treated when it is opened.
#pragma once

#include "apputils/util/Path.hpp"
#include "recorder/config/XmlVocabulary.hpp"

namespace qel::recording::storage::filesets {

enum class FileAccessMode { INPUT = 0, OUTPUT = 1 };

class AbstractDatabasePathObject {
public:
    explicit AbstractDatabasePathObject(FileAccessMode file_mode) : file_mode_(file_mode) {}
    virtual ~AbstractDatabasePathObject() = default;

    // Opens, or for output creates, the object's database file or files in `directory`.
    virtual void database_path(const apputils::util::Path &directory) = 0;
    const apputils::util::Path &database_path() const { return database_path_; }

    // INPUT: the file must exist. OUTPUT: an existing file is removed under OVERWRITE (a failed
    // removal is logged and thrown) and refused under DO_NOT_TOUCH.
    void file_check(const apputils::util::Path &path,
                    config::OverwritePolicyKind overwrite_policy) const;
    void file_check(config::OverwritePolicyKind overwrite_policy) const {
        file_check(database_path_, overwrite_policy);
    }

protected:
    FileAccessMode file_mode_;
    apputils::util::Path database_path_;
};

} // namespace qel::recording::storage::filesets
