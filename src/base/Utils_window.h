// Utils, windows and screen: window texts and owners, the work area and the screen's resolution.
#pragma once

#include <windows.h>

#include <string>

std::string GetWindowClassName(HWND wnd);
std::string GetWindowCaption(HWND wnd);
HWND GetTopOwnerWindow(HWND wnd);
bool GetWorkArea(RECT& rect);
// The top-left corner that centres a width x height window in the work area (the whole screen when
// the work area cannot be read). A window larger than the area starts left of or above it.
void CenterInWorkArea(int width, int height, int& x, int& y);
void CenterInRect(const RECT& area, int width, int height, int& x, int& y);

// Registers a window class of the button-face colour with the arrow cursor (the message box's and
// the announcement window's). A class left registered by an earlier window serves as well.
bool RegisterFaceClass(HINSTANCE instance, const char* className, WNDPROC proc);

// The screen's pixels per logical inch (vertical), read once, and points as pixels at it.
int ScreenLogPixelsY();
int PointsToPixels(int points);
