// Fixed texts of the dialogs' text boxes; lines are separated by CR LF.
#include "ui/texts.h"

const char UpgradeWarningText[] =
    "WARNING: Forcing a firmware upgrade on your Teloq\r\n"
    "without prior approval from your service provider or\r\n"
    "network administrator may cause interruption to your\r\n"
    "service.  If your Teloq is managed by a service\r\n"
    "provider who retains administrative control of the\r\n"
    "device, please contact the service provider for\r\n"
    "authorization before proceeding.  In such cases, the\r\n"
    "most current, approved for service firmware is\r\n"
    "automatically provided by your service provider without\r\n"
    "any onus on the end user to upgrade manually.";

const char UpgradeIntroText[] =
    "This program will upgrade your Teloq\r\n"
    "firmware to:";

const char PhoneAddressHelpText[] =
    "To proceed, please provide the IP address\r\n"
    "of your Teloq. To find out the IP address of\r\n"
    "your Teloq, press the I button on the phone,\r\n"
    "select \"Network\" option, and check the\r\n"
    "value of \"Current IP\". For example, 10.1.0.13\r\n"
    "\r\n"
    "Please enter IP address of your Teloq:";

const char AdapterAddressHelpText[] =
    "To proceed, please provide the IP address\r\n"
    "of your Teloq. To find out the IP address\r\n"
    "of your Teloq, using a telephone handset,\r\n"
    "enter # # # #, option 110#, and write down\r\n"
    "the value. For example, 10.1.0.123\r\n"
    "\r\n"
    "Please enter IP address of your Teloq:";

const char ConfirmNoticeText[] =
    "The following information was extracted\r\n"
    "from your Teloq. Please click \"Upgrade\"\r\n"
    "if you would like to proceed. If you would\r\n"
    "like to quit click \"Cancel\".";

const char TwoStageNoteFormat[] =
    "%s\r\n"
    "\r\n"
    "Note: Since your current firmware version\r\n"
    "is older than %s, this upgrade procedure\r\n"
    "requires additional steps and will be\r\n"
    "slightly longer.\r\n";

// Eleven asterisks, the word with two blanks on each side, eleven asterisks: 53 characters.
#define PASSWORD_BANNER_STARS "* * * * * * * * * * *"
#define PASSWORD_BANNER PASSWORD_BANNER_STARS "  Warning  " PASSWORD_BANNER_STARS
static_assert(sizeof(PASSWORD_BANNER) - 1 == 53, "the banner line has 53 characters");

const char PasswordNoticeText[] =
    "This Teloq requires a password in order to be\r\n"
    "upgraded. If you do not have administrator's\r\n"
    "privileges for this unit, please contact your\r\n"
    "Service Provider or network administrator,\r\n"
    "before proceeding.\r\n"
    "\r\n"
    "You must provide the Teloq administrator's\r\n"
    "password to upgrade. If you are the administrator\r\n"
    "and forgot the password, you may perform a\r\n"
    "factory reset by entering # # # #, option 62941#,\r\n"
    "and value 1 from a telephone connected to the\r\n"
    "unit to be upgraded.\r\n"
    "\r\n" PASSWORD_BANNER
    "\r\n"
    "All settings will revert to default values\r\n"
    "after factory reset!  You may not be able to\r\n"
    "reestablish service after completing this upgrade\r\n"
    "without first reentering service configuration\r\n"
    "information.";

const char SuccessNoticeText[] =
    "Your Teloq has been successfully\r\n"
    "upgraded to the version shown\r\n"
    "below.";
