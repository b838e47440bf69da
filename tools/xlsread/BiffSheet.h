#pragma once
// The cells of a workbook's first sheet read from its BIFF8 stream by ourselves, for what FreeXL
// refuses: it gives up on a shared string that continues over more than two records (a cell of
// more than about 8,200 characters, as our own .xls export writes them). Texts, numbers,
// booleans, error values and formula results; a number formatted as a date stays a number.
#include "FormulaValues.h"

#include <string>

namespace xlsread {

struct Sheet {
    unsigned rows = 0;
    FormulaValues cells; // (row, column) → value; an absent cell is empty
};

// False when the stream is no BIFF8 workbook with a sheet (or its shared strings are cut short).
bool ParseFirstSheet(const std::string& stream, unsigned maxColumn, Sheet& out);

// Whether a shared string's characters go on over more than one record boundary: FreeXL 1.0
// overruns a heap buffer on such a workbook (our own export writes them for cells of more than
// about 8,200 characters), so it must never be given one.
bool BeyondFreeXl(const std::string& stream);

// The Workbook (or Book) stream of an OLE2 file.
bool ReadWorkbookStream(const char* path, std::string& bytes);

} // namespace xlsread
