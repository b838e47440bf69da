#pragma once
// Where the processor may have the wider kernels (each function says which instructions it uses).
#if defined(__x86_64__) || defined(__i386__)
#define RAVLIN_DIFF_X86 1
#endif
