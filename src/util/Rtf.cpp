/*
 * Turns RTF bytes into formatted text in a QTextDocument, replacing what it held. A single pass
 * reads the input: braces push and pop a formatting state, control words change it, and plain
 * bytes collect in a buffer. That buffer is decoded and inserted with the current format, so it
 * has to be emptied before the format changes. Destinations such as font tables are read past, and
 * the colour table fills a list that later colour words index.
 */
#include "util/Rtf.h"

#include "util/CodePage.h"

#include <QColor>
#include <QFile>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <cctype>
#include <stdexcept>
#include <vector>

namespace rtf {
namespace {

struct GroupState {
    // Index into m_colours; 0 leaves the text uncoloured.
    int colour = 0;
    bool underline = false;
    bool strike = false;
    int halfPoints = 0;
    bool skip = false; // inside a destination that holds no text
    int unicodeSkip = 1;
};

class Reader {
public:
    Reader(const QByteArray& bytes, QTextDocument* doc) : m_in(bytes), m_cursor(doc) {}

    void run()
    {
        m_cursor.document()->clear();
        m_cursor = QTextCursor(m_cursor.document());
        // One edit block: a shown document is laid out once at the end, not after every run
        // of text (seconds for a long comparison with many colour changes).
        m_cursor.beginEditBlock();
        struct EndBlock {
            QTextCursor& cursor;
            // Done in a destructor so that the edit block is closed on an exception as well.
            ~EndBlock() { cursor.endEditBlock(); }
        } endBlock{m_cursor};
        m_stack.push_back(GroupState{});
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos++];
            switch (c) {
            case '{':
                flush();
                // The inner group starts with its parent's state, skip included, and the matching
                // '}' brings the parent's back.
                m_stack.push_back(m_stack.back());
                m_groupStart = true;
                // Bypasses the reset below, so the next control word still sees that it opens the
                // group.
                continue;
            case '}':
                // Flushed before the pop, because the buffered text belongs to the inner group's
                // format.
                flush();
                // The base state survives surplus '}' characters, since state() needs a stack that
                // is not empty.
                if (m_stack.size() > 1)
                    m_stack.pop_back();
                if (m_inColourTable && m_stack.size() < m_colourGroupDepth)
                    m_inColourTable = false;
                break;
            case '\\':
                controlWord();
                break;
            case '\r':
            case '\n':
                break;
            default:
                text(c);
                break;
            }
            m_groupStart = false;
        }
        flush();
    }

private:
    GroupState& state() { return m_stack.back(); }

    void text(char byte)
    {
        if (state().skip)
            return;
        if (m_pendingSkip > 0) {
            --m_pendingSkip;
            return;
        }
        if (m_inColourTable) {
            if (byte == ';') {
                // An entry without components is stored as an invalid colour:
                // ";\red255\green0\blue0;" gives an invalid entry 0 and red as entry 1, which \cf1
                // selects.
                m_colours.push_back(m_colourDefined ? QColor(m_rgb[0], m_rgb[1], m_rgb[2]) : QColor());
                m_rgb[0] = m_rgb[1] = m_rgb[2] = 0;
                m_colourDefined = false;
            }
            return;
        }
        // Bytes wait here undecoded because a GBK character may span two of them: \'d6 and \'d0
        // make 中 only together.
        m_bytes.append(byte);
    }

    QTextCharFormat currentFormat()
    {
        const GroupState& s = state();
        QTextCharFormat format;
        if (s.colour > 0 && s.colour < static_cast<int>(m_colours.size()) && m_colours[s.colour].isValid())
            format.setForeground(m_colours[s.colour]);
        format.setFontUnderline(s.underline);
        format.setFontStrikeOut(s.strike);
        // A strike-through line vanishes in a CJK glyph's strokes: struck text gets a faint
        // background of its colour too, so the mark shows on any character.
        if (s.strike) {
            QColor tint = format.foreground().color();
            tint.setAlpha(48);
            format.setBackground(tint);
        }
        // Sizes come in half points, so \fs21 gives 10.5 points; 0 keeps the document's own size.
        if (s.halfPoints > 0)
            format.setFontPointSize(s.halfPoints / 2.0);
        return format;
    }

    void startPendingBlock()
    {
        if (m_pendingBlock) {
            m_cursor.insertBlock();
            m_pendingBlock = false;
        }
    }

    void flush()
    {
        if (m_bytes.isEmpty())
            return;
        startPendingBlock();
        m_cursor.insertText(cp936::toUnicode(m_bytes), currentFormat());
        m_bytes.clear();
    }

    void controlWord()
    {
        if (m_pos >= m_in.size())
            return;
        const char c = m_in[m_pos];
        if (c == '\\' || c == '{' || c == '}') {
            ++m_pos;
            text(c);
            return;
        }
        if (c == '\'') {
            const int value = QByteArray(m_in.constData() + m_pos + 1, 2).toInt(nullptr, 16);
            m_pos += 3;
            text(static_cast<char>(value));
            return;
        }
        if (c == '*') {
            ++m_pos;
            flush();
            // Nested groups copy this flag, so everything up to the matching '}' is dropped,
            // whatever the destination is.
            state().skip = true;
            return;
        }
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos; // other control symbols carry nothing shown here
            return;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_in.size() && std::isalpha(static_cast<unsigned char>(m_in[m_pos])))
            ++m_pos;
        const QByteArray word = m_in.mid(start, m_pos - start);
        bool hasParam = false;
        int param = 0;
        const qsizetype numberStart = m_pos;
        if (m_pos < m_in.size() && (m_in[m_pos] == '-' || std::isdigit(static_cast<unsigned char>(m_in[m_pos])))) {
            ++m_pos;
            while (m_pos < m_in.size() && std::isdigit(static_cast<unsigned char>(m_in[m_pos])))
                ++m_pos;
            // Digits that do not fit an int read as 0.
            param = m_in.mid(numberStart, m_pos - numberStart).toInt();
            hasParam = true;
        }
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos; // the delimiter belongs to the word
        apply(word, hasParam, param);
    }

    void apply(const QByteArray& word, bool hasParam, int param)
    {
        static const char* const destinations[] = {"fonttbl", "stylesheet", "info", "pict", "header", "footer", "generator"};
        // Destination names count only as the first item of a group; elsewhere they fall through
        // and are ignored.
        if (m_groupStart) {
            for (const char* d : destinations)
                if (word == d) {
                    state().skip = true;
                    return;
                }
            if (word == "colortbl") {
                m_inColourTable = true;
                // In "{\rtf1{\colortbl" the depth is 3; the table's closing brace leaves 2, which
                // ends the table.
                m_colourGroupDepth = m_stack.size();
                return;
            }
        }
        if (m_inColourTable) {
            if (word == "red")
                m_rgb[0] = param;
            else if (word == "green")
                m_rgb[1] = param;
            else if (word == "blue")
                m_rgb[2] = param;
            m_colourDefined = true;
            return;
        }
        if (state().skip)
            return;
        GroupState& s = state();
        if (word == "par" || word == "line") {
            flush();
            m_pendingBlock = true; // a closing \par ends the text instead of opening an empty line
        } else if (word == "cf") {
            flush();
            s.colour = param;
        } else if (word == "ul") {
            flush();
            s.underline = !hasParam || param != 0;
        } else if (word == "ulnone") {
            flush();
            s.underline = false;
        } else if (word == "strike") {
            flush();
            s.strike = !hasParam || param != 0;
        } else if (word == "fs") {
            flush();
            s.halfPoints = param;
        } else if (word == "plain") {
            flush();
            s = GroupState{0, false, false, 0, false, s.unicodeSkip};
        } else if (word == "uc") {
            s.unicodeSkip = param;
        } else if (word == "u") {
            flush();
            const char16_t unit = static_cast<char16_t>(param < 0 ? param + 65536 : param);
            // flush() starts no block when its buffer is empty, so a waiting paragraph break has
            // to be inserted here.
            startPendingBlock();
            m_cursor.insertText(QString(QChar(unit)), currentFormat());
            m_pendingSkip = s.unicodeSkip;
        } else if (word == "tab") {
            // Goes through the buffer, so the tab keeps its place among the bytes without a flush.
            m_bytes.append('\t');
        }
    }

    // Only a reference: the bytes must outlive the Reader.
    const QByteArray& m_in;
    qsizetype m_pos = 0;
    QTextCursor m_cursor;
    std::vector<GroupState> m_stack;
    std::vector<QColor> m_colours;
    QByteArray m_bytes;
    bool m_groupStart = false;
    bool m_inColourTable = false;
    size_t m_colourGroupDepth = 0;
    bool m_colourDefined = false;
    int m_rgb[3] = {0, 0, 0};
    int m_pendingSkip = 0;
    bool m_pendingBlock = false;
};

} // namespace

void Load(const QByteArray& bytes, QTextDocument* document)
{
    Reader(bytes, document).run();
}

// Throws std::runtime_error when the file cannot be opened, before the document is touched.
void LoadFile(const QString& path, QTextDocument* document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()).toStdString());
    Load(file.readAll(), document);
}

} // namespace rtf
