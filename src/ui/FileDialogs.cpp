#include "ui/FileDialogs.h"

#include "ui/MessageBox.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStringList>

namespace ui {
namespace {

// Names a file's type and picture by its name alone. Qt's own provider reads the first bytes
// of every file it lists (content sniffing); closing that descriptor of data.db or its -shm
// drops every POSIX lock the process holds on the file, SQLite's included, and another process
// then takes the database for its own alone. It runs on the dialog's gatherer thread too.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QFileIconProvider::icon(QAbstractFileIconProvider::Folder);
        const QMimeType type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        return QIcon::fromTheme(type.iconName(), QFileIconProvider::icon(QAbstractFileIconProvider::File));
    }
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QFileIconProvider::type(info); // "Folder", from no file
        return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
    }
};

QFileIconProvider& iconProvider()
{
    static NameOnlyIconProvider provider;
    return provider;
}

// The folder of the last file named in a dialog of this run.
QString& lastFolder()
{
    static QString folder;
    return folder;
}

// Where a dialog opens: the folder used last, else the user's documents, never the folder the
// program runs in.
QString startFolder()
{
    if (!lastFolder().isEmpty() && QDir(lastFolder()).exists())
        return lastFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

FileResponder& responder()
{
    static FileResponder r;
    return r;
}

QStringList qtFilters(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // A description that already shows its pattern ("考生名单 (*.xls;*.xlsx)") is not given
        // it twice; Qt reads the pattern from the last parentheses.
        const QString mask = QString(parts[i + 1]).replace(u';', u' ');
        if (parts[i].contains(u'(' + parts[i + 1] + u')'))
            out << QString(parts[i]).replace(u'(' + parts[i + 1] + u')', u'(' + mask + u')');
        else
            out << QStringLiteral("%1 (%2)").arg(parts[i], mask);
    }
    return out;
}

FileAnswer answered(const FileRequest& request, QWidget* parent)
{
    if (responder())
        return responder()(request);
    const std::unique_ptr<QFileDialog> shown = makeFileDialog(request, parent);
    QFileDialog& dialog = *shown;
    const QStringList filters = dialog.nameFilters();
    FileAnswer answer;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return answer;
    answer.accepted = true;
    answer.fileName = dialog.selectedFiles().front();
    answer.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return answer;
}

FileAnswer ask(const FileRequest& request, QWidget* parent)
{
    FileAnswer answer = answered(request, parent);
    if (!answer.accepted)
        return answer;
    // A pattern typed as a name ("*") would be written as a file of that name, beside the
    // program: refused, the administrator asked to name the file.
    if (request.save && QFileInfo(answer.fileName).fileName().contains(QRegularExpression(QStringLiteral("[*?\\[\\]]")))) {
        ui::info(QStringLiteral("文件名“%1”含有通配符（* ? [ ]），请输入要保存的文件的名字。").arg(QFileInfo(answer.fileName).fileName()), parent);
        return FileAnswer{};
    }
    lastFolder() = QFileInfo(answer.fileName).absolutePath();
    return answer;
}

} // namespace

FileAnswer askSaveFileName(const QString& filter, QWidget* parent)
{
    return ask(FileRequest{true, filter, 1}, parent);
}

FileAnswer askOpenFileName(const QString& filter, QWidget* parent)
{
    return ask(FileRequest{false, filter, 1}, parent);
}

std::unique_ptr<QFileDialog> makeFileDialog(const FileRequest& request, QWidget* parent)
{
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true); // the provider below must be the one used
    dialog->setIconProvider(&iconProvider());
    dialog->setDirectory(startFolder());
    dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    const QStringList filters = qtFilters(request.filter);
    dialog->setNameFilters(filters);
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog->selectNameFilter(filters[request.filterIndex - 1]);
    return dialog;
}

FileResponder setFileResponder(FileResponder r)
{
    std::swap(responder(), r);
    return r;
}

} // namespace ui
