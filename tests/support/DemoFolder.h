#pragma once
#include "support/TestFolder.h"

// Copies the files of a demo program folder (examinees 1001-1005 with password 123456 on the
// roster of slot 1 "演示场次", its settings and article) into the folder. The demo is made once
// per test program: building its word library takes longer than any test.
// With wordLibrary, fontlib.db too (for the random article).
void CopyDemoFolder(const TestFolder& into, bool wordLibrary = false);
// Only the demo folder's word library.
void CopyDemoWordLibrary(const TestFolder& into);
