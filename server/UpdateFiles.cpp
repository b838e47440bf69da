// The exam service's client update files: the manifest and the files it lists.
#include "ExamService.h"

#include "util/CodePage.h"

#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstdlib>

namespace examserver {

QByteArray ExamService::Manifest() const
{
    QFile f(m_updateFolder + QStringLiteral("/UpdateFile.md5"));
    if (!f.open(QIODevice::ReadOnly))
        throw ApiError(404, "没有更新清单");
    return f.readAll();
}

QByteArray ExamService::UpdateFilePath(const QString& relativePath) const
{
    // Only a path exactly as the manifest lists it ("\\sub\\name"), and only inside the folder.
    if (relativePath.isEmpty() || relativePath.contains(u'/') || relativePath.split(u'\\').contains(QStringLiteral("..")))
        throw ApiError(403, "不允许的路径");
    bool listed = false;
    for (const QByteArray& line : Manifest().split('\n')) {
        const QString entry = cp936::toUnicode(line).trimmed();
        if (entry.section(u'|', 0, -2) == relativePath)
            listed = true;
    }
    if (!listed)
        throw ApiError(404, "清单中没有该文件");
    const QString relative = QString(relativePath).replace(u'\\', u'/');
    // The name on disk is UTF-8, or code page 936 where a Windows tool wrote it.
    QByteArray native = QFile::encodeName(m_updateFolder + relative);
    if (!QFileInfo::exists(m_updateFolder + relative))
        native = QFile::encodeName(m_updateFolder) + cp936::fromUnicode(relative);
    char folderReal[PATH_MAX], pathReal[PATH_MAX];
    if (!::realpath(QFile::encodeName(m_updateFolder).constData(), folderReal) || !::realpath(native.constData(), pathReal))
        throw ApiError(404, "文件不存在");
    const QByteArray folder(folderReal), path(pathReal);
    if (!path.startsWith(folder + '/'))
        throw ApiError(403, "不允许的路径");
    return path; // the bytes as they are: a name in code page 936 does not survive decoding
}

} // namespace examserver
