// Test seam of the native build: makes one chosen file operation fail, so tests can
// show what a writer leaves behind when the disk fails at any step.
#pragma once

namespace win32 {

// Counts every CreateFileA (and so CreateFileW), ReadFile, WriteFile, SetFilePointer,
// SetFilePointerEx, GetFileSize, GetFileSizeEx, SetEndOfFile, FlushFileBuffers,
// MoveFileExA and CopyFileRange from now on; the one numbered failAt (from 1) fails, and
// with andAfter every later one too, as if the process died there.
// 0 turns failing off and only counts.
void ArmFileFault(int failAt, bool andAfter = false);
// File operations counted since the last ArmFileFault.
int FileOperationCount();

}  // namespace win32
