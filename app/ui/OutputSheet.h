#pragma once

#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/Observable.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;

namespace forgekit {
class StyledButton;
} // namespace forgekit

namespace dawnbox {

/// The size of a captured output file as its button counts it: the bytes of the regular file at `path`
/// (a symbolic link to one followed); 0 for none, for anything that is no regular file and for a file
/// that cannot be looked at. Never opens the file.
std::int64_t capturedFileSize(const std::optional<forgekit::FilePath>& path);

/// Whether `text` holds more than `limit` characters in a row without white space.
bool hasLongUnbrokenRun(const QString& text, qsizetype limit = 1000);

/// What pressing a file button found, read on a background thread.
struct CapturedOutput {
    enum class Opening { nothing, sheet, editor };
    Opening opening = Opening::nothing;
    /// The size the decision was made on.
    std::int64_t size = 0;
    /// The sheet's text (`decodeCapturedText`); none when the file could not be read.
    std::optional<QString> text;
};
/// Looks at the file and reads at most what the sheet may show: an empty or unreadable file opens nothing,
/// one above the sheet's limit (also one that grew past it while being read) goes to the editor, any other
/// is read for the sheet. Blocks; meant for a background thread.
CapturedOutput readCapturedOutput(const std::optional<forgekit::FilePath>& path);
/// Runs `readCapturedOutput` on the global queue and hands the result to `done` on the main thread.
void readCapturedOutputInBackground(const std::optional<forgekit::FilePath>& path,
                                    std::function<void(CapturedOutput)> done);

/// A watch of a captured output file begun before the file is read for a sheet, so that nothing written
/// after that reading goes unseen: the sheet that shows the text takes it over (`OutputSheet`), and reads
/// the file again only when it was written to in between. Main thread.
class OutputWatch {
public:
    OutputWatch() = default;
    /// Begins watching the file at `path` (nothing without one, or when it cannot be watched).
    explicit OutputWatch(const std::optional<forgekit::FilePath>& path);

    bool isActive() const { return m_watch.isActive(); }
    /// The file watched.
    const std::optional<forgekit::FilePath>& path() const { return m_path; }
    /// Hands every write from now on to `changed`. True when the file was written to before.
    bool follow(std::function<void()> changed);
    void cancel() { m_watch.cancel(); }

private:
    struct Target {
        std::function<void()> changed;
        bool written = false;
    };
    std::optional<forgekit::FilePath> m_path;
    std::shared_ptr<Target> m_target;
    forgekit::Subscription m_watch;
};

/// The sheet that shows an item's captured output or errors: a round close button, the text in a
/// monospaced, scrollable, read-only view, and "Open in editor" when the file is known. 600 by 300.
/// Escape dismisses it; the close button asks for both sheets of the row to close (`closeRequested`).
///
/// It opens scrolled to the end, where the newest output is. While it is up it watches the file and shows
/// what is written to it, keeping to the end while it is there (a view scrolled elsewhere stays where it
/// is); a file that grows past what the sheet shows (`outputSheetLimit`) is followed no further, and the
/// sheet says so beside "Open in editor".
class OutputSheet : public QDialog {
    Q_OBJECT
public:
    /// `text` is the text of the file at `path` as read after `watch` began: the sheet reads the file again
    /// only when `watch` saw it written since. Without a watch of that file, the sheet begins one and reads
    /// the file again at once.
    OutputSheet(const QString& text, const std::optional<forgekit::FilePath>& path, QWidget* parent = nullptr,
                OutputWatch watch = {});

    QPlainTextEdit* textView() const { return m_text; }
    /// Whether the sheet shows what is written to its file now.
    bool followsFile() const { return m_watch.isActive(); }
    /// The note that the file has grown past what the sheet shows; null without a file.
    QLabel* grownNote() const { return m_grownNote; }

signals:
    /// The close button was pressed: both of the row's sheets are to be closed.
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    /// Reads the file again on the global queue (one reading at a time) and shows what it holds.
    void readAgain();
    /// Shows `text`, the file's whole text now: what was added at its end, or all of it anew.
    void showText(const QString& text);
    void scrollToEnd();

    QPlainTextEdit* m_text;
    QLabel* m_grownNote = nullptr;
    std::optional<forgekit::FilePath> m_path;
    /// The text shown, as read.
    QString m_shown;
    OutputWatch m_watch;
    bool m_reading = false;
    bool m_readAgain = false;
};

} // namespace dawnbox
