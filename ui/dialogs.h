// Dialog procedures of the ten templates and the placement every dialog applies to itself.
#pragma once

#include <string>

#include "platform/platform.h"

// What the dialogs show and keep, for whoever works them without a person (the unattended mode).
// The address dialog's line under the address: the version of the image it would install.
inline constexpr char ImageVersionFormat[] = "Version %s";
// The user name the password dialog offers each time it opens.
inline constexpr char DefaultUserName[] = "admin";
// The size of each credential as the password dialog reads it, the NUL included: a user name or a
// password keeps at most CredentialLimit - 1 characters.
inline constexpr int CredentialLimit = 127;

// The version that the address dialog's version line names ("Version 4.1.15": "4.1.15"); the line
// itself when it has another form.
std::string VersionOfImageVersionLine(const std::string& line);

INT_PTR CALLBACK WarningDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AddressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ConfirmDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ConnectingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SuccessDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

void CenterOnScreen(HWND window);
