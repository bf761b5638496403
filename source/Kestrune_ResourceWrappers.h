#pragma once
// Resource classes of the game that load files directly, and the localised
// text.
//
// STAND-IN until world rendering brings its resource wrappers (they replace
// this file): the JSON document resource reads and parses its file, without
// the parse-error texts by code; the localised text only remembers its
// language and supplies no tables and no dialog font. The string tables,
// TrueType fonts, tiled images and render strip groups come with them.

#include <rapidjson/document.h>

#include <string>

#include "Vantro/Resource.h"

class CFontBase;

// Kind 11 "json": "data/" + name + ".json", through its processed copy.
class CJsonDoc : public CResourceBase
{
public:
  // False when the file cannot be read or does not parse; the root is then
  // null.
  bool Load() override;

  rapidjson::Document m_Document;
};

class CLocalization
{
public:
  // The English and translated tables of the language and the fonts it
  // needs; the stand-in keeps the code only.
  void LoadLanguage(const char* language) { m_sLanguage = language ? language : ""; }

  std::string m_sLanguage;
  // The dialog font the language's tables supply; null for none.
  CFontBase* m_pDialogFont = nullptr;
};

// ---- Packed images cut into tiles -------------------------------------

#include "Image_Tiled.h"

// Kind 2 "packed_image": "data/" + name + ".png" cut into tiles, kept as
// "processed/" + name + "_x<key>.tsi" beside its ".fp". The flags word is
// the load flags of the tiles.
class CImagePackedRes : public CResourceBase
{
public:
  // The processed tiles when current, else packed from the PNG, prepared,
  // saved and stamped; the tiles are then uploaded.
  bool Load() override;

  CImage_Tiled m_Image;
};
