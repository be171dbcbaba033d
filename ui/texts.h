// Fixed texts that the dialog procedures put into their text boxes.
#pragma once

extern const char UpgradeWarningText[];
extern const char UpgradeIntroText[];
extern const char PhoneAddressHelpText[];
extern const char AdapterAddressHelpText[];
extern const char ConfirmNoticeText[];
extern const char TwoStageNoteFormat[];
extern const char PasswordNoticeText[];
extern const char SuccessNoticeText[];
