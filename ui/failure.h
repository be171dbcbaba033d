// The failure box and every failure text the tool shows.
#pragma once

#define FailureCaption "Teloq Firwmare Upgrade Error"

#define WinsockInitFailure "Upgrade Failed: Winsock init error"
#define HttpSocketOpenFailure "Upgrade Failed: Can't open HTTP socket"
#define HttpSocketBindFailure "Upgrade Failed: Can't bind HTTP socket"
#define NoResponseFailure "Upgrade Failed: No Response From Teloq"
#define UserAbortFailure "Upgrade Failed: User Abort"
#define ListenerAllocFailure "Upgrade Failed: Can't malloc for TFTP listener"
#define ListenerSocketFailure "Upgrade Failed: Can't create TFTP listener socket"
#define ListenerBindFailure "Upgrade Failed: Can't bind TFTP listener socket"
#define SessionAllocFailure "Upgrade Failed: Can't malloc for TFTP session"
#define UploadIncompleteFailure "Upgrade Failed: Firmware Upload Incomplete"
#define VersionMismatchFailure "Upgrade Failed: Version not matching"

// A task-modal box with the text, the failure caption and one OK button; returns when it is closed.
void ReportFailure(const char* text);
