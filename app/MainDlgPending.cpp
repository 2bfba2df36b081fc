// Handlers whose feature has not landed yet.
// Each is an empty placeholder so that the program links; the feature that implements one
// deletes its lines here in the same commit.
#include "app/MainDlg.h"

