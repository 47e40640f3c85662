#pragma once
// Native file dialogs behind a small interface, so tests can answer them without a display.
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct FileDialogRequest {
    std::optional<std::string> title;  // none: the dialog's own default
    std::vector<FileFilter> filters;
    std::optional<std::string> proposed_name;  // save dialogs only
    friend bool operator==(const FileDialogRequest&, const FileDialogRequest&) = default;
};

enum class FileDialogKind { Save, Open };

// The dialogs of the file actions and the exports.
FileDialogRequest document_save_dialog();
FileDialogRequest document_open_dialog();
FileDialogRequest image_export_dialog();
FileDialogRequest svg_export_dialog();

// Both operations are modal and give the chosen path unchanged (no extension added), or nothing
// when the user did anything but accept.
class FileDialog {
public:
    virtual ~FileDialog() = default;
    virtual std::optional<std::filesystem::path> save(const FileDialogRequest& request) = 0;
    virtual std::optional<std::filesystem::path> open(const FileDialogRequest& request) = 0;
};

// GTK 3's GtkFileChooserNative. GTK is initialised on first use, so SDL must be initialised first.
class GtkFileDialog final : public FileDialog {
public:
    std::optional<std::filesystem::path> save(const FileDialogRequest& request) override;
    std::optional<std::filesystem::path> open(const FileDialogRequest& request) override;
};

// Whether a file name passes a filter as the GTK dialog applies it.
bool gtk_filter_accepts(const FileFilter& filter, const std::string& file_name);

// Answers from a queue and remembers every question; with the queue empty it cancels.
class ScriptedFileDialog final : public FileDialog {
public:
    struct Asked {
        FileDialogKind kind;
        FileDialogRequest request;
        friend bool operator==(const Asked&, const Asked&) = default;
    };

    void answer(std::optional<std::filesystem::path> path) { answers_.push_back(std::move(path)); }
    void cancel() { answers_.push_back(std::nullopt); }

    const std::vector<Asked>& asked() const { return asked_; }
    std::size_t pending_answers() const { return answers_.size(); }

    std::optional<std::filesystem::path> save(const FileDialogRequest& request) override;
    std::optional<std::filesystem::path> open(const FileDialogRequest& request) override;

private:
    std::optional<std::filesystem::path> next(FileDialogKind kind, const FileDialogRequest& request);

    std::deque<std::optional<std::filesystem::path>> answers_;
    std::vector<Asked> asked_;
};

}  // namespace platform
