// The one application object. It lives in the executable itself, not in the library, so that
// the tests, which link the library, bring their own.
#include "app/MainApp.h"

CMainApp theApp;
