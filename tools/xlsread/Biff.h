#pragma once
// BIFF records as the .xls readers of this tool take them: the stream's numbers, records one at a
// time, texts from UTF-16 units. Internal to ravlin-xlsread.
#include "FormulaValues.h"

#include <cstdint>
#include <string>
#include <vector>

namespace xlsread {

inline constexpr uint16_t kSst = 0x00FC, kFormula = 0x0006, kString = 0x0207, kContinue = 0x003C, kBof = 0x0809, kEof = 0x000A, kBoundSheet = 0x0085;

inline uint16_t u16(const std::string& s, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

inline uint32_t u32(const std::string& s, size_t at)
{
    return static_cast<uint32_t>(u16(s, at)) | static_cast<uint32_t>(u16(s, at + 2)) << 16;
}

struct Record {
    uint16_t type = 0;
    std::string body;
};

// The records from a position, one at a time.
class Records {
public:
    Records(const std::string& stream, size_t at) : m_stream(stream), m_at(at) {}
    bool next(Record& r)
    {
        if (m_at + 4 > m_stream.size())
            return false;
        r.type = u16(m_stream, m_at);
        const size_t length = u16(m_stream, m_at + 2);
        if (m_at + 4 + length > m_stream.size())
            return false;
        r.body.assign(m_stream, m_at + 4, length);
        m_at += 4 + length;
        return true;
    }
    bool peekType(uint16_t& type) const
    {
        if (m_at + 4 > m_stream.size())
            return false;
        type = u16(m_stream, m_at);
        return true;
    }

private:
    const std::string& m_stream;
    size_t m_at;
};

inline void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The text of a BIFF error value.
inline const char* errorName(unsigned code)
{
    switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return "#ERROR";
    }
}

// The globals: which BIFF, the first sheet's position, the SST's records.
struct Globals {
    bool biff8 = false;
    int64_t sheetAt = -1;
    std::vector<std::string> sst;
};

inline Globals globalsOf(const std::string& stream)
{
    Globals g;
    Records records(stream, 0);
    Record r;
    bool inSst = false;
    while (records.next(r)) {
        if (inSst && r.type == kContinue) {
            g.sst.push_back(r.body);
            continue;
        }
        inSst = false;
        if (r.type == kBof && r.body.size() >= 2)
            g.biff8 = u16(r.body, 0) == 0x0600;
        else if (r.type == kBoundSheet && r.body.size() >= 4 && g.sheetAt < 0)
            g.sheetAt = u32(r.body, 0);
        else if (r.type == kSst) {
            g.sst.push_back(r.body);
            inSst = true;
        } else if (r.type == kEof)
            break;
    }
    return g;
}

// The first sheet's own records, in order, each handed to visit(records, record); nested
// substreams (a chart's) are left out. visit may take the records that continue one.
template <typename Visit>
void ForEachSheetRecord(const std::string& stream, int64_t sheetAt, Visit visit)
{
    if (sheetAt < 0 || static_cast<uint64_t>(sheetAt) >= stream.size())
        return;
    Records sheet(stream, static_cast<size_t>(sheetAt));
    Record r;
    int depth = 0;
    while (sheet.next(r)) {
        if (r.type == kBof) {
            ++depth;
        } else if (r.type == kEof) {
            if (--depth <= 0)
                break;
        } else if (depth == 1) {
            visit(sheet, r);
        }
    }
}

// A FORMULA record's stored result into out (with the STRING record after it for a text,
// taken from sheet); columns at or beyond maxColumn are left out.
void TakeFormula(Records& sheet, const Record& formula, bool biff8, unsigned maxColumn, FormulaValues& out);

// UTF-16 units (surrogate pairs joined) as UTF-8.
inline std::string Utf8(const std::u16string& units)
{
    std::string text;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        appendUtf8(text, c);
    }
    return text;
}

} // namespace xlsread
