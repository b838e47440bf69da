#include "examinees/Workbook.h"

#include <gtest/gtest.h>

namespace {

// The tests run from their own folder: the .xls helper is where the build put it.
class XlsHelperEnvironment : public ::testing::Environment {
public:
    void SetUp() override { workbook::SetXlsReaderProgram(QStringLiteral(XLSREAD_EXE)); }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new XlsHelperEnvironment);

} // namespace
