#include "app/ImageTransferApp.h"

wxIMPLEMENT_APP(CImageTransferApp);
