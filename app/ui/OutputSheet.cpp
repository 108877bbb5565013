/*
 * Reads a captured output file and shows it in a fixed-size modal sheet that keeps up with the
 * file while it is open. readCapturedOutput decides from the file's size whether the text fits the
 * sheet and reads it with a byte cap. readCapturedOutputInBackground does that read off the main
 * thread and hands the result back through runOnMainAsync. OutputWatch starts watching before the
 * text is read and records writes that arrive before anyone follows it, so the sheet can tell
 * whether the text it was given is already stale. The sheet rereads one read at a time, appends
 * what was added, and stops following once the file outgrows the sheet.
 */
#include "app/ui/OutputSheet.h"

#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Extensions/Widgets/WindowHelpers.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/FileWatch.h"
#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Shapes.h"
#include "app/engine/CapturedText.h"
#include "app/ui/ItemRowLook.h"
#include "app/ui/ViewSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <utility>

namespace dawnbox {

// No path, or a file whose size cannot be had, counts as 0 bytes, which opens nothing.
std::int64_t capturedFileSize(const std::optional<forgekit::FilePath>& path) {
    return path ? forgekit::regularFileSize(*path).value_or(0) : 0;
}

// Counts consecutive non-space characters and resets at any whitespace, returning as soon as a run
// exceeds limit. With limit 3, "abc def" gives false and "abcd" gives true.
bool hasLongUnbrokenRun(const QString& text, qsizetype limit) {
    qsizetype run = 0;
    for (const QChar character : text) {
        run = character.isSpace() ? 0 : run + 1;
        if (run > limit)
            return true;
    }
    return false;
}

CapturedOutput readCapturedOutput(const std::optional<forgekit::FilePath>& path) {
    CapturedOutput result;
    result.size = capturedFileSize(path);
    // The cast requires CapturedOutput::Opening to list nothing, sheet and editor in the same
    // order as OutputOpening.
    result.opening = static_cast<CapturedOutput::Opening>(outputOpening(result.size));
    // Only a sheet-sized file is read; for nothing and editor the text stays empty and only size
    // and opening are set.
    if (result.opening != CapturedOutput::Opening::sheet)
        return result;
    // Dereferencing path here relies on a missing path having given size 0 and returned above; the
    // read is capped at outputSheetLimit bytes.
    if (const auto bytes = forgekit::readRegularFile(*path, outputSheetLimit)) {
        result.text = decodeCapturedText(*bytes);
        return result;
    }
    // Refused: the file grew past the limit since it was looked at, or it cannot be read.
    const std::int64_t now = capturedFileSize(path);
    // A file that is only unreadable, or that shrank, stays marked sheet with no text, and
    // readAgain then leaves the shown text as it was.
    if (now > outputSheetLimit) {
        result.size = now;
        result.opening = CapturedOutput::Opening::editor;
    }
    return result;
}

void readCapturedOutputInBackground(const std::optional<forgekit::FilePath>& path,
                                    std::function<void(CapturedOutput)> done) {
    // path and done are moved into the task, and the result reaches done through runOnMainAsync
    // rather than on the background thread.
    forgekit::runInBackground([path, done = std::move(done)]() mutable {
        CapturedOutput output = readCapturedOutput(path);
        forgekit::runOnMainAsync(
            [done = std::move(done), output = std::move(output)]() mutable { done(std::move(output)); });
    });
}

OutputWatch::OutputWatch(const std::optional<forgekit::FilePath>& path)
    : m_path(path) {
    if (!path)
        return;
    // Target is shared by this object and the watch callback, so a write that comes before follow
    // is kept as written instead of being lost.
    m_target = std::make_shared<Target>();
    m_watch = forgekit::FileWatch::watch(*path, [target = m_target] {
        if (target->changed)
            target->changed();
        else
            target->written = true;
    });
}

// Installs the callback for later writes and returns whether any write came while none was
// installed, clearing that flag; returns false for a watch without a path.
bool OutputWatch::follow(std::function<void()> changed) {
    if (!m_target)
        return false;
    m_target->changed = std::move(changed);
    return std::exchange(m_target->written, false);
}

OutputSheet::OutputSheet(const QString& text, const std::optional<forgekit::FilePath>& path, QWidget* parent,
                         OutputWatch watch)
    : QDialog(parent)
    , m_text(new QPlainTextEdit(this))
    , m_path(path)
    , m_shown(text) {
    setObjectName(QStringLiteral("outputSheet"));
    setFixedSize(600, 300);
    setWindowModality(Qt::WindowModal);
    forgekit::presentAsSheet(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);

    forgekit::FlatButton closeLook;
    closeLook.color = forgekit::fg().warm.opacity(0.6);
    closeLook.radius = 8;
    closeLook.horizontalPadding = 5;
    closeLook.verticalPadding = 5;
    closeLook.shadowSize = 0;
    closeLook.circle = true;
    closeLook.textColor = forgekit::bg().warm;
    auto* close = new forgekit::StyledButton(QString(), forgekit::FlatButtonStyle(closeLook));
    close->setSymbol(QStringLiteral("xmark"));
    close->setFont(forgekit::fonts::heavy(7));
    nameControl(close, QStringLiteral("outputSheet.close"), tr("Close"), tr("Close"));
    connect(close, &QAbstractButton::clicked, this, &OutputSheet::closeRequested);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(8, 8, 0, 0);
    top->addWidget(close);
    top->addStretch();
    layout->addLayout(top);

    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setFont(forgekit::fonts::mono(12, forgekit::FontWeight::regular));
    // Breaking only between words makes the layout of one long unbroken run (a progress bar redrawn with
    // carriage returns, a dump of hex digits) take seconds; such text breaks anywhere.
    if (hasLongUnbrokenRun(text))
        m_text->setWordWrapMode(QTextOption::WrapAnywhere);
    m_text->setPlainText(text);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette textPalette = m_text->palette();
    textPalette.setColor(QPalette::Base, Qt::transparent);
    m_text->setPalette(textPalette);
    m_text->viewport()->setAutoFillBackground(false);
    nameControl(m_text, QStringLiteral("outputSheet.text"), tr("Output"));
    auto* middle = new QHBoxLayout;
    // Without a path there is no bottom row, so the text gets its own 12-pixel bottom margin.
    middle->setContentsMargins(25, 0, 25, path ? 0 : 12);
    middle->addWidget(m_text);
    layout->addLayout(middle, 1);

    if (path) {
        m_grownNote = new QLabel(tr("More output has been written than shown here."), this);
        m_grownNote->setObjectName(QStringLiteral("outputSheet.grown"));
        m_grownNote->setTextFormat(Qt::PlainText);
        m_grownNote->hide();
        auto* open = new QPushButton(tr("Open in editor"));
        nameControl(open, QStringLiteral("outputSheet.openInEditor"), open->text());
        connect(open, &QPushButton::clicked, this, [file = *path] { openWithEditor(file.url()); });
        auto* bottom = new QHBoxLayout;
        bottom->setContentsMargins(4, 4, 4, 8);
        bottom->addStretch();
        bottom->addWidget(m_grownNote);
        bottom->addWidget(open);
        bottom->addStretch();
        layout->addLayout(bottom);

        // Without a watch begun before the text was read, what was written since is not known: read again.
        const bool known = watch.isActive() && watch.path() == path;
        m_watch = known ? std::move(watch) : OutputWatch(path);
        const bool writtenSince = m_watch.follow([this] { readAgain(); });
        // follow is installed before the possible reread, so later writes call readAgain, while
        // writes before this point show up only as writtenSince.
        if (m_watch.isActive() && (writtenSince || !known))
            readAgain();
    }
}

// Only a show the application itself requests jumps to the end; a spontaneous one from the window
// system, such as a restore, keeps the reader's place.
void OutputSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The newest output is at the end.
    if (!event->spontaneous())
        scrollToEnd();
}

void OutputSheet::scrollToEnd() {
    QScrollBar* bar = m_text->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// At most one background read runs at a time. Changes during that read only set m_readAgain, so a
// burst of writes leads to just one further read.
void OutputSheet::readAgain() {
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    // The QPointer becomes null if the sheet is destroyed before the read returns, and the result
    // is then dropped.
    readCapturedOutputInBackground(m_path, [self = QPointer<OutputSheet>(this)](CapturedOutput output) {
        if (!self)
            return;
        self->m_reading = false;
        switch (output.opening) {
        case CapturedOutput::Opening::sheet:
            if (output.text)
                self->showText(*output.text);
            break;
        case CapturedOutput::Opening::nothing:
            // An emptied file, or one that cannot be read now: what was shown stays until more is written.
            break;
        case CapturedOutput::Opening::editor:
            // Grown past what the sheet shows: the rest is for the editor.
            self->m_watch.cancel();
            self->m_readAgain = false;
            self->m_grownNote->show();
            return;
        }
        // A follow-up read starts only while the watch is still active.
        if (std::exchange(self->m_readAgain, false) && self->m_watch.isActive())
            self->readAgain();
    });
}

void OutputSheet::showText(const QString& text) {
    // Identical text leaves the document and the scroll position untouched.
    if (text == m_shown)
        return;
    QScrollBar* bar = m_text->verticalScrollBar();
    // A view already at the bottom follows the new output; otherwise the old position is restored,
    // clamped to the new maximum.
    const bool atEnd = bar->value() >= bar->maximum();
    const int position = bar->value();
    // Wrapping switches to WrapAnywhere once a long run appears and is never switched back.
    if (hasLongUnbrokenRun(text))
        m_text->setWordWrapMode(QTextOption::WrapAnywhere);
    // When the new text extends the old, only the tail is inserted, so the document is not
    // rebuilt; any other change, such as truncation or a rewrite, replaces it all.
    if (text.startsWith(m_shown)) {
        QTextCursor end(m_text->document());
        end.movePosition(QTextCursor::End);
        end.insertText(text.mid(m_shown.size()));
    } else {
        m_text->setPlainText(text);
    }
    m_shown = text;
    if (atEnd)
        scrollToEnd();
    else
        bar->setValue(std::min(position, bar->maximum()));
}

} // namespace dawnbox
