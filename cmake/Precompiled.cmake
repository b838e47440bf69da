# Precompiled headers: the standard and Qt headers most files include, parsed once per target
# instead of once per file. Only targets with several sources take one; for a single file the
# header costs as much as it saves.
set(RAVLIN_PCH_CORE
  <algorithm> <chrono> <functional> <map> <memory> <mutex> <optional> <stdexcept> <string>
  <thread> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QObject> <QString>
  <QStringList> <QVariant>)
set(RAVLIN_PCH_WIDGETS
  <QApplication> <QComboBox> <QDialog> <QHeaderView> <QLabel> <QLineEdit> <QPushButton>
  <QTableView> <QToolButton> <QWidget>)
set(RAVLIN_PCH_TEST <gtest/gtest.h>)

option(RAVLIN_PCH "Precompile the common headers" OFF)

# ravlin_precompile(target CORE|WIDGETS [TEST])
function(ravlin_precompile target kind)
  if(NOT RAVLIN_PCH)
    return()
  endif()
  set(headers ${RAVLIN_PCH_CORE})
  if(kind STREQUAL "WIDGETS")
    list(APPEND headers ${RAVLIN_PCH_WIDGETS})
  endif()
  if("TEST" IN_LIST ARGN)
    list(APPEND headers ${RAVLIN_PCH_TEST})
  endif()
  list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM headers APPEND ">")
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
