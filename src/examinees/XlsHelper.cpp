/*
 * Reads an .xls workbook by running a separate helper program and rebuilding the sheet from the
 * bytes it prints. ReadXls starts the helper, gathers its output until it ends and hands that to
 * DeserializeSheet only after a normal exit with code 0. Failures on the way come out as Error
 * with a text for the user. The helper's path is a process-wide setting that falls back to the
 * program's own directory.
 */
#include "examinees/Workbook.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <cstring>

namespace workbook {

namespace {

// A static inside the function is built at first use, so the path can be set even while other
// static objects are still being initialised.
QString& programOverride()
{
    static QString path;
    return path;
}

// Long enough for the largest sheet FreeXL reads; a helper stuck on a crafted file is stopped.
constexpr int kHelperTimeoutMs = 120000;

} // namespace

void SetXlsReaderProgram(const QString& path)
{
    programOverride() = path;
}

QString XlsReaderProgram()
{
    if (!programOverride().isEmpty())
        return programOverride();
    // applicationDirPath needs the application object to exist, so the default path cannot be
    // asked for before that.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ravlin-xlsread");
}

// The layout is a 4-byte mark, the row count in 4 bytes, then per row a byte with its cell count
// and per cell a byte for the kind and its data. A row holding just the text "AB" takes 1 + 1 + 4
// + 2 = 8 bytes. Numbers are copied as they lie in memory, so the helper must use the same byte
// order.
Sheet DeserializeSheet(const QByteArray& bytes)
{
    const Error malformed(QStringLiteral("读取 .xls 的辅助程序返回了无法识别的数据。"));
    qsizetype at = 0;
    auto take = [&](void* into, qsizetype size) {
        // Checked before each copy, so the position never passes the end of the data.
        if (size < 0 || at + size > bytes.size())
            throw malformed;
        std::memcpy(into, bytes.constData() + at, static_cast<size_t>(size));
        at += size;
    };
    char magic[4];
    take(magic, 4);
    quint32 rows = 0;
    take(&rows, sizeof rows);
    // The count is limited before resize, so a wrong value cannot ask for a huge amount of memory.
    if (std::memcmp(magic, "RXL2", 4) != 0 || rows > static_cast<quint32>(kMaxRows))
        throw malformed;
    Sheet sheet;
    sheet.rows.resize(rows);
    for (auto& row : sheet.rows) {
        quint8 cells = 0;
        take(&cells, 1);
        if (cells > kColumns)
            throw malformed;
        row.resize(cells);
        for (Cell& cell : row) {
            quint8 kind = 0;
            take(&kind, 1);
            if (kind == 1 || kind == 4) {
                quint32 length = 0;
                take(&length, sizeof length);
                // Compared with what is left before the text is read: with 10 bytes remaining, a
                // length of 11 is refused.
                if (length > static_cast<quint32>(bytes.size() - at))
                    throw malformed;
                cell.kind = kind == 1 ? Cell::Text : Cell::Unreadable;
                cell.text = QString::fromUtf8(bytes.constData() + at, static_cast<qsizetype>(length));
                at += length;
            } else if (kind == 2) {
                cell.kind = Cell::Number;
                take(&cell.number, sizeof cell.number);
            } else if (kind == 3) {
                quint8 value = 0;
                take(&value, 1);
                cell.kind = Cell::Boolean;
                cell.number = value != 0 ? 1 : 0;
            } else if (kind != 0) {
                // Kind 0 is an empty cell without data, for which the defaults of Cell stand;
                // other unknown kinds end here.
                throw malformed;
            }
        }
    }
    // Bytes left over mean that both sides disagree about the layout, so the sheet is not used
    // even though it could be filled.
    if (at != bytes.size())
        throw malformed;
    return sheet;
}

Sheet ReadXls(const QString& fileName)
{
    if (!QFile::exists(fileName))
        throw Error(QStringLiteral("找不到文件“%1”。").arg(fileName));
    QProcess helper;
    helper.setProgram(XlsReaderProgram());
    helper.setArguments({fileName});
    helper.start(QIODevice::ReadOnly);
    if (!helper.waitForStarted())
        throw Error(QStringLiteral("无法读取工作簿“%1”：找不到读取 .xls 的辅助程序“%2”。").arg(fileName, XlsReaderProgram()));
    QByteArray output;
    while (helper.state() != QProcess::NotRunning) {
        // The limit applies to each wait for output, not to the whole run. The wait also fails
        // when the helper simply ends, so only one that is still running counts as stuck.
        if (!helper.waitForReadyRead(kHelperTimeoutMs) && helper.state() != QProcess::NotRunning) {
            helper.kill();
            helper.waitForFinished();
            throw Error(QStringLiteral("无法读取工作簿“%1”：读取超时，文件可能已损坏。").arg(fileName));
        }
        output += helper.readAllStandardOutput();
    }
    // Picks up what arrived between the last read and the end of the process.
    output += helper.readAllStandardOutput();
    // A crash of the helper lands here and becomes an ordinary error message.
    if (helper.exitStatus() != QProcess::NormalExit)
        throw Error(QStringLiteral("无法读取工作簿“%1”：它不是 Excel 97-2003 (.xls) 文件，或已损坏。").arg(fileName));
    if (helper.exitCode() != 0) {
        // The helper gives its reason on the error channel. The beginning "password protected" is
        // an agreed text: if it changes there, the user gets the general message instead.
        const QString why = QString::fromUtf8(helper.readAllStandardError().left(200)).trimmed();
        if (why.startsWith(QLatin1String("password protected")))
            throw Error(QStringLiteral("无法读取工作簿“%1”：它受密码保护，请先在 Excel 中取消密码。").arg(fileName));
        throw Error(QStringLiteral("无法读取工作簿“%1”：它不是 Excel 97-2003 (.xls) 文件，或已损坏（%2）。").arg(fileName, why));
    }
    return DeserializeSheet(output);
}

} // namespace workbook
