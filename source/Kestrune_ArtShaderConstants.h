#pragma once
// The constant blocks of the art shaders as the game writes them: one
// struct per "cbuffer Custom" of data/shaders/<name>.fx, in its order.

#include <cstdint>

// "wavey" and "wavey_grayalpha": float4 Wave, float4 Shape.
struct CWaveyConstants
{
  float m_fTime = 0.0f;      // seconds, repeating every 120 s
  float m_fLeanX = 0.0f;     // A
  float m_fLeanY = 0.0f;
  float m_fMapX = 0.0f;      // the level's map offset
  float m_fMapY = 0.0f;
  float m_fStrengthX = 0.0f; // B
  float m_fStrengthY = 0.0f;
  float m_fWaveCount = 3.0f;
};
static_assert(sizeof(CWaveyConstants) == 32, "two float4 of \"wavey\"");

// "caustics_cloud": float4 Caustics, float4 Darken.
struct CCausticsCloudConstants
{
  float m_fOffsetX = 0.0f;
  float m_fOffsetY = 0.0f;
  float m_fScale = 1.0f;
  float m_fStrength = 1.4f;
  float m_fDarkenRed = 0.0f; // (1 - darken red) * darken
  float m_fDarkenGreen = 0.0f;
  float m_fDarkenBlue = 0.0f;
  float m_fUnused = 0.0f;
};
static_assert(sizeof(CCausticsCloudConstants) == 32, "two float4 of \"caustics_cloud\"");
