// Handlers whose feature has not landed yet.
// Each is an empty placeholder so that the program links; the feature that implements one
// deletes its lines here in the same commit.
#include "app/MainDlg.h"

// File operations.
void CMainDlg::OnClickList(NMHDR* /*pNMHDR*/, LRESULT* /*pResult*/) {}
void CMainDlg::OnDblClickList(NMHDR* /*pNMHDR*/, LRESULT* /*pResult*/) {}
void CMainDlg::OpenSelected() {}
void CMainDlg::DeleteSelected() {}
void CMainDlg::OnEndLabelEditList(NMHDR* /*pNMHDR*/, LRESULT* /*pResult*/) {}
void CMainDlg::OnRightClickList(NMHDR* /*pNMHDR*/, LRESULT* /*pResult*/) {}
