#pragma once

// Counted modules that consist of their message tables alone.

void ZQCERTUTIL_Initialize();
void ZQCERTUTIL_Deinitialize();

void ZQSECINST_Initialize();
void ZQSECINST_Deinitialize();
