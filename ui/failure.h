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
// None of the ten verification requests after the upgrade was answered.
#define NoAnswerAfterUpgradeFailure "Upgrade Failed: No Response From Teloq after upgrade, version not checked"

// A package that cannot be used, and a listener thread that cannot be started; each ends the run
// after the failure box.
#define NoImageFailure "Upgrade Failed: No firmware image in this package"
#define DamagedPackageFailure "Upgrade Failed: Damaged firmware package"
#define ShortImageFailure "Upgrade Failed: Firmware image too short"
#define NoVersionFailure "Upgrade Failed: No version text in the firmware image"
#define ListenerThreadFailure "Upgrade Failed: Can't start TFTP listener thread"
// A tool with trusted keys serves only packages signed by one of them.
#define UnsignedPackageFailure "Upgrade Failed: Firmware package is not signed"
#define UntrustedKeyFailure "Upgrade Failed: Firmware package signed by an unknown key"
#define BadSignatureFailure "Upgrade Failed: Firmware package signature is not valid"

// A task-modal box with the text, the failure caption and one OK button; returns when it is closed.
void ReportFailure(const char* text);
// The failure box, then the end of the process with status 0.
[[noreturn]] void ReportFailureAndExit(const char* text);
