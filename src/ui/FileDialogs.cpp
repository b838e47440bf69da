#include "ui/FileDialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace ui {
namespace {

FileResponder& responder()
{
    static FileResponder r;
    return r;
}

QStringList qtFilters(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(u';', u' '));
    return out;
}

FileAnswer ask(const FileRequest& request, QWidget* parent)
{
    if (responder())
        return responder()(request);
    QFileDialog dialog(parent);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    const QStringList filters = qtFilters(request.filter);
    dialog.setNameFilters(filters);
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    FileAnswer answer;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return answer;
    answer.accepted = true;
    answer.fileName = dialog.selectedFiles().front();
    answer.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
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

FileResponder setFileResponder(FileResponder r)
{
    std::swap(responder(), r);
    return r;
}

} // namespace ui
