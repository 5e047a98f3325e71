#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BrovixBrowserUI.h"

// Orvane window holding browser controls of the real runtime; records the controls' notifications.
// Created and called on the test thread.
class PageWindow : public CWindowUI {
public:
    PageWindow();
    bool OnNotify(TEventUI* event) override;
    bool Saw(int code);
    int Count(int code);

    std::mutex lock;
    std::vector<int> codes;
    std::vector<DWORD> threads;
    int lastStatus = 0;
    bool loading = false;  // the last loading state reported
    int lastError = 0;
    POINT menuPoint = {-1, -1};
};

std::string Narrow(const std::wstring& text);
// The file:/// address of a file of the local file system.
std::wstring FileUrl(const std::wstring& path);
// Writes a layout of one window holding the children given (JSON of the "children" array) into folder,
// and makes the folder a skin folder with the browser control class registered.
void WriteLayout(const std::wstring& folder, const std::string& name, const std::string& size,
                 const std::string& children);
// Writes html as the file name in folder; returns the file's address.
std::wstring WritePage(const std::wstring& folder, const std::string& name, const std::string& html);

// Creates a PageWindow of a layout written by WriteLayout on this thread and finds its browser control
// `name`; fails the test when either is missing (call it inside ASSERT_NO_FATAL_FAILURE).
void OpenPageWindow(const wchar_t* layout, int width, int height, std::unique_ptr<PageWindow>* window,
                    CBrovixBrowserUI** control, const wchar_t* name = L"web");
// Destroys the window, serves this thread's messages for a moment while its browsers close, and frees it.
void ClosePageWindow(std::unique_ptr<PageWindow>& window);
