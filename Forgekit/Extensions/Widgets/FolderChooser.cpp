#include "Forgekit/Extensions/Widgets/FolderChooser.h"

#include "Forgekit/Extensions/Sha1.h"

#include <QFileDialog>
#include <QFileInfo>
#include <mutex>

namespace forgekit {

namespace {

/// A file dialog that also accepts a folder where it would otherwise only open it: the selected folder, or
/// the one shown when nothing is selected.
class FileOrFolderDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    std::optional<QString> chosenFolder() const { return m_chosenFolder; }

    void accept() override {
        const QStringList files = selectedFiles();
        const QString candidate = files.isEmpty() ? directory().absolutePath() : files.first();
        if (QFileInfo(candidate).isDir()) {
            m_chosenFolder = candidate;
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

private:
    std::optional<QString> m_chosenFolder;
};

std::mutex runnerMutex;
OpenPanelRunner installedRunner;

OpenPanelAnswer openPanel(const OpenPanelRequest& request) {
    OpenPanelRunner runner;
    {
        std::lock_guard lock(runnerMutex);
        runner = installedRunner;
    }
    return runner ? runner(request) : runOpenPanel(request);
}

std::optional<FilePath> choose(const OpenPanelRequest& request, const BookmarkKey* key) {
    const OpenPanelAnswer answer = openPanel(request);
    if (!answer.accepted || answer.selection.empty())
        return std::nullopt;
    const FilePath& location = answer.selection.front();
    saveBookmark(location, key);
    return location;
}

/// The bookmark of a location: its absolute path. None when nothing is there to point at.
std::optional<QByteArray> bookmarkData(const FilePath& location) {
    if (!location.isAbsolute() || !location.exists())
        return std::nullopt;
    return QByteArray::fromStdString(location.native());
}

/// The location a bookmark points at; none for data that is no absolute path or a path where nothing is.
std::optional<FilePath> resolve(const QByteArray& data) {
    if (data.isEmpty() || data.contains('\0'))
        return std::nullopt;
    const FilePath location(data.toStdString());
    if (!location.isAbsolute() || !location.exists())
        return std::nullopt;
    return location;
}

} // namespace

QString bookmarkKeyName(const std::optional<FilePath>& location) {
    const QString suffix = QStringLiteral("-BookmarkData");
    return location ? sha1(location->string()) + suffix : suffix;
}

OpenPanelAnswer runOpenPanel(const OpenPanelRequest& request) {
    FileOrFolderDialog dialog;
    dialog.setWindowTitle(request.message);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    dialog.setDirectory(request.startingFolder.string());
    dialog.setOption(QFileDialog::DontResolveSymlinks, false);
    if (request.canChooseFiles) {
        // No native dialog offers files and folders at once; ours accepts both.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    }
    OpenPanelAnswer answer;
    answer.accepted = dialog.exec() == QDialog::Accepted;
    if (const auto folder = dialog.chosenFolder()) {
        answer.selection.emplace_back(*folder);
    } else {
        for (const QString& path : dialog.selectedFiles())
            answer.selection.emplace_back(path);
    }
    return answer;
}

void setOpenPanelRunner(OpenPanelRunner runner) {
    std::lock_guard lock(runnerMutex);
    installedRunner = std::move(runner);
}

std::optional<FilePath> chooseFolder(const QString& message, const QString& prompt,
                                     const FilePath& startingFolder, const BookmarkKey* key) {
    return choose({message, prompt, startingFolder, false}, key);
}

std::optional<FilePath> chooseFileOrFolder(const QString& message, const QString& prompt,
                                           const FilePath& startingFolder, const BookmarkKey* key) {
    return choose({message, prompt, startingFolder, true}, key);
}

void saveBookmark(const FilePath& location, const BookmarkKey* key) {
    const auto data = bookmarkData(location);
    if (!data)
        return;
    if (key) {
        key->write(data);
        return;
    }
    const BookmarkKey derived(bookmarkKeyName(location), std::nullopt);
    derived.write(data);
}

std::optional<FilePath> loadBookmark(const std::optional<FilePath>& location, const BookmarkKey* key) {
    std::optional<QByteArray> data;
    if (key) {
        data = key->read();
    } else {
        const BookmarkKey derived(bookmarkKeyName(location), std::nullopt);
        data = derived.read();
    }
    if (!data)
        return std::nullopt;
    // A path follows nothing that moves, so a bookmark that resolves is never stale and is not stored again.
    return resolve(*data);
}

bool detail::startAccessing(const FilePath& location) {
    return location.exists();
}

void detail::stopAccessing(const FilePath&) {}

} // namespace forgekit
