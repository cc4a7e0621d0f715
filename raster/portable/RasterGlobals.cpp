#include "raster/portable/RasterGlobals.h"

int32_t RasterDuDxFixed = 0;
int32_t RasterDvDxFixed = 0;
float RasterDcDx = 0.0f;
int32_t RasterDcDxInt = 0;
float RasterDc0Dx = 0.0f;
float RasterDc1Dx = 0.0f;

uint32_t RasterTextureMaskU = 0;
uint32_t RasterTextureMaskV = 0;
uint32_t RasterTextureShift = 0;
uint32_t RasterColourKey = 0;
const uint16_t* RasterPalette = nullptr;
uint16_t RasterFlatColour = 0;
uint32_t RasterRedMask = 0;
uint32_t RasterGreenMask = 0;
uint32_t RasterRedCarry = 0;
uint32_t RasterGreenCarry = 0;
uint16_t RasterVarRed = 0;
uint16_t RasterVarGreen = 0;
uint16_t RasterVarBlue = 0;
uint64_t RasterVarFactorsA = 0;
uint64_t RasterVarFactorsB = 0;

float RasterShadowA0 = 0.0f, RasterShadowB0 = 0.0f, RasterShadowC0 = 0.0f;
float RasterShadowADx = 0.0f, RasterShadowBDx = 0.0f, RasterShadowCDx = 0.0f;
float RasterShadowADy = 0.0f, RasterShadowBDy = 0.0f, RasterShadowCDy = 0.0f;
float RasterShadowARow = 0.0f, RasterShadowBRow = 0.0f, RasterShadowCRow = 0.0f;
float RasterShadowP0 = 0.0f, RasterShadowQ0 = 0.0f, RasterShadowR0 = 0.0f;
float RasterShadowMinU = 0.0f, RasterShadowMaxU = 0.0f, RasterShadowMinV = 0.0f, RasterShadowMaxV = 0.0f;
float RasterShadowCentreU = 0.0f, RasterShadowCentreV = 0.0f;
uint32_t RasterShadowRowShift = 0;
uint32_t RasterShadowUOutMask = 0;
uint32_t RasterShadowVOutMask = 0;
int32_t RasterShadowMapWidth = 0;
int32_t RasterShadowMapHeight = 0;
