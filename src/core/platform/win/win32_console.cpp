#include "platform/win/win32_console.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace {

// Points one C stream at the console; when reopening fails, the descriptor
// of the console handle is duplicated onto the stream's instead.
void redirect(FILE *stream, DWORD handleId)
{
    FILE *ignored = nullptr;
    if (freopen_s(&ignored, "CONOUT$", "w", stream) == 0)
        return;
    const int fd = _fileno(stream);
    if (fd < 0)
        return;
    HANDLE handle = GetStdHandle(handleId);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    const int consoleFd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (consoleFd >= 0)
        _dup2(consoleFd, fd);
}

} // namespace

void attachWin32Console()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        redirect(stdout, STD_OUTPUT_HANDLE);
        redirect(stderr, STD_ERROR_HANDLE);
    } else if (IsDebuggerPresent() && AllocConsole()) {
        redirect(stdout, STD_OUTPUT_HANDLE);
        redirect(stderr, STD_ERROR_HANDLE);
    } else {
        return;
    }
    // The C++ streams buffer separately from the C ones they now follow.
    std::ios::sync_with_stdio();
}
