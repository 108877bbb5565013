#pragma once

#include "Forgekit/Util/FilePath.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class QPlainTextEdit;

namespace forgekit {
class StyledButton;
} // namespace forgekit

namespace dawnbox {

/// The size of a captured output file as its button counts it: the bytes of the regular file at `path`
/// (a symbolic link to one followed); 0 for none, for anything that is no regular file and for a file
/// that cannot be looked at. Never opens the file.
std::int64_t capturedFileSize(const std::optional<forgekit::FilePath>& path);

/// The text of captured output: UTF-8, where an incomplete character at the very end (a writer caught
/// mid-way) is left out and NUL bytes show as U+FFFD; none for bytes that are no UTF-8 text.
std::optional<QString> decodeCapturedText(const QByteArray& bytes);

/// Whether `text` holds more than `limit` characters in a row without white space.
bool hasLongUnbrokenRun(const QString& text, qsizetype limit = 1000);

/// What pressing a file button found, read on a background thread.
struct CapturedOutput {
    enum class Opening { nothing, sheet, editor };
    Opening opening = Opening::nothing;
    /// The size the decision was made on.
    std::int64_t size = 0;
    /// The sheet's text; none when the file could not be read as text (the sheet shows it empty).
    std::optional<QString> text;
};
/// Looks at the file and reads at most what the sheet may show: an empty or unreadable file opens nothing,
/// one above the sheet's limit (also one that grew past it while being read) goes to the editor, any other
/// is read for the sheet. Blocks; meant for a background thread.
CapturedOutput readCapturedOutput(const std::optional<forgekit::FilePath>& path);
/// Runs `readCapturedOutput` on the global queue and hands the result to `done` on the main thread.
void readCapturedOutputInBackground(const std::optional<forgekit::FilePath>& path,
                                    std::function<void(CapturedOutput)> done);

/// The sheet that shows an item's captured output or errors: a round close button, the text in a
/// monospaced, scrollable, read-only view, and "Open in editor" when the file is known. 600 by 300.
/// Escape dismisses it; the close button asks for both sheets of the row to close (`closeRequested`).
class OutputSheet : public QDialog {
    Q_OBJECT
public:
    OutputSheet(const QString& text, const std::optional<forgekit::FilePath>& path,
                QWidget* parent = nullptr);

    QPlainTextEdit* textView() const { return m_text; }

signals:
    /// The close button was pressed: both of the row's sheets are to be closed.
    void closeRequested();

private:
    QPlainTextEdit* m_text;
};

} // namespace dawnbox
