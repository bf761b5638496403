/*
 * Turns plain fields into the JSON text of an animation project and can store that text in a zip
 * package. The defaults of the structs already give a complete record, so a test sets just the
 * fields it is about. Text is built from the inside out: channels become strings first, Json() of
 * layers and bones pastes them in, the bone layer gathers those, and AnimeTestProject wraps the
 * result. Strings are pasted without escaping or checking, which lets a test write malformed
 * values on purpose.
 */
#pragma once
// Builds animation packages for tests: JSON texts of layers, bones and bone
// layers with sensible defaults, and the package file holding the project.

#include <cstdio>
#include <string>
#include <vector>

#include "tests/Vantro/ZipTestUtil.h"

// One action's keys of a channel: the frames and the values as JSON texts.
struct CAnimeTestKeys
{
  std::string m_sAction;
  // Nothing here ties the number of frames to the number of values, so a test can make the two
  // differ and see how the parser reacts.
  std::vector<int> m_lFrames;
  // Each value is pasted as it stands, so a string value has to bring its own quotes, as in
  // "\"head_b\"".
  std::vector<std::string> m_lValues;
};

inline std::string AnimeTestJoin(const std::vector<std::string>& items)
{
  std::string text;
  // The comma goes before each item except the first, so {"1", "2"} gives 1,2 and an empty list
  // gives an empty text, which still makes a valid [] between brackets.
  for (size_t i = 0; i < items.size(); ++i)
    text += (i ? "," : "") + items[i];
  return text;
}

// Only adds the quotes. A quote or backslash inside the text must already be escaped by the
// caller, or the JSON breaks.
inline std::string AnimeTestString(const std::string& text) { return "\"" + text + "\""; }

inline std::string AnimeTestNumber(double value)
{
  char text[64];
  // Nine significant digits bring a float back unchanged. Whole numbers print without a fraction,
  // so 16.0 becomes 16, and tests search for texts such as "width":16.
  snprintf(text, sizeof(text), "%.9g", value);
  return text;
}

inline std::string AnimeTestXyz(double x, double y, double z = 0.0)
{
  return "{\"x\":" + AnimeTestNumber(x) + ",\"y\":" + AnimeTestNumber(y) + ",\"z\":" + AnimeTestNumber(z) + "}";
}

// A channel with one mainline value and the given per-action keys.
inline std::string AnimeTestChannel(const std::string& restValue, const std::vector<CAnimeTestKeys>& actions = {})
{
  std::vector<std::string> poses;
  for (const CAnimeTestKeys& keys : actions)
  {
    std::vector<std::string> frames;
    for (int frame : keys.m_lFrames)
      frames.push_back(std::to_string(frame));
    poses.push_back("{\"name\":" + AnimeTestString(keys.m_sAction) + ",\"pose\":{\"when\":[" + AnimeTestJoin(frames) +
                    "],\"val\":[" + AnimeTestJoin(keys.m_lValues) + "]}}");
  }
  // The mainline is fixed to the single frame 0. A test that wants other mainline frames has to
  // edit the finished text.
  return "{\"when\":[0],\"val\":[" + restValue + "],\"actions\":[" + AnimeTestJoin(poses) + "]}";
}

struct CAnimeTestLayer
{
  // Also decides what Json() adds: "layers" for group and switch layers, "switch_keys" for switch
  // layers alone.
  std::string m_sType = "ImageLayer";
  std::string m_sName = "layer";
  std::string m_sImagePath;
  int m_iParentBone = 0;
  bool m_bVisible = true;
  double m_fWidth = 16.0;
  double m_fHeight = 8.0;
  // The channel fields hold finished JSON, not numbers, so replace them with the result of
  // AnimeTestChannel.
  std::string m_sTranslation = AnimeTestChannel(AnimeTestXyz(0, 0));
  std::string m_sScale = AnimeTestChannel(AnimeTestXyz(1, 1, 1));
  std::string m_sRotationX = AnimeTestChannel("0");
  std::string m_sRotationY = AnimeTestChannel("0");
  std::string m_sRotationZ = AnimeTestChannel("0");
  std::string m_sVisibility = AnimeTestChannel("true");
  // Only switch layers write it.
  std::string m_sSwitchKeys = AnimeTestChannel("\"\"");
  // Ignored by Json() unless the type is GroupLayer or SwitchLayer.
  std::vector<CAnimeTestLayer> m_lChildren;

  std::string Json() const
  {
    // Keep the member names, order and spacing: tests edit this text by searching for exact
    // pieces, some of which span several members.
    std::string text = "{\"type\":" + AnimeTestString(m_sType) + ",\"name\":" + AnimeTestString(m_sName) +
                       ",\"image_path\":" + AnimeTestString(m_sImagePath) + ",\"parent_bone\":" + std::to_string(m_iParentBone) +
                       ",\"visible\":" + (m_bVisible ? "true" : "false") + ",\"width\":" + AnimeTestNumber(m_fWidth) +
                       ",\"height\":" + AnimeTestNumber(m_fHeight) + ",\"transforms\":{\"translation\":" + m_sTranslation +
                       ",\"scale\":" + m_sScale + ",\"rotation_x\":" + m_sRotationX + ",\"rotation_y\":" + m_sRotationY +
                       ",\"rotation_z\":" + m_sRotationZ + "},\"layer_effects\":{\"visibility\":" + m_sVisibility + "}";
    // A group without children still gets an empty "layers" array, so the member is present for
    // these types either way.
    if (m_sType == "GroupLayer" || m_sType == "SwitchLayer")
    {
      std::vector<std::string> children;
      for (const CAnimeTestLayer& child : m_lChildren)
        children.push_back(child.Json());
      text += ",\"layers\":[" + AnimeTestJoin(children) + "]";
    }
    if (m_sType == "SwitchLayer")
      text += ",\"switch_keys\":" + m_sSwitchKeys;
    return text + "}";
  }
};

struct CAnimeTestBone
{
  std::string m_sName = "root";
  int m_iParent = -1;
  double m_fLength = 50.0;
  double m_fStrength = 1.0;
  double m_fOffsetX = 0.0;
  double m_fOffsetY = 0.0;
  // Has no z, unlike the text from AnimeTestXyz.
  std::string m_sPosition = AnimeTestChannel("{\"x\":0,\"y\":0}");
  std::string m_sAngle = AnimeTestChannel("0");
  std::string m_sScale = AnimeTestChannel("1");
  std::string m_sLock = AnimeTestChannel("false");

  std::string Json() const
  {
    // "offset" must stay ahead of "anim_pos". Both default to x 0 and y 0, and a test that
    // replaces the first such pair means the offset.
    return "{\"name\":" + AnimeTestString(m_sName) + ",\"parent\":" + std::to_string(m_iParent) +
           ",\"length\":" + AnimeTestNumber(m_fLength) + ",\"strength\":" + AnimeTestNumber(m_fStrength) +
           ",\"offset\":{\"x\":" + AnimeTestNumber(m_fOffsetX) + ",\"y\":" + AnimeTestNumber(m_fOffsetY) +
           "},\"anim_pos\":" + m_sPosition + ",\"anim_angle\":" + m_sAngle + ",\"anim_scale\":" + m_sScale +
           ",\"ik_lock\":" + m_sLock + "}";
  }
};

// One marker set: an action name with its frames and marker names.
struct CAnimeTestMarkers
{
  std::string m_sAction;
  std::vector<int> m_lFrames;
  std::vector<std::string> m_lNames;
};

struct CAnimeTestBoneLayer
{
  std::string m_sName = "Bones";
  std::vector<std::string> m_lActions = {"Idle"};
  // One default layer and one default bone, so an untouched bone layer already exercises both
  // kinds of record.
  std::vector<CAnimeTestLayer> m_lLayers = {CAnimeTestLayer()};
  std::vector<CAnimeTestBone> m_lBones = {CAnimeTestBone()};
  std::vector<CAnimeTestMarkers> m_lMarkers;

  std::string Json() const
  {
    std::vector<std::string> actions, layers, bones, markers;
    for (const std::string& action : m_lActions)
      actions.push_back("{\"name\":" + AnimeTestString(action) + "}");
    for (const CAnimeTestLayer& layer : m_lLayers)
      layers.push_back(layer.Json());
    for (const CAnimeTestBone& bone : m_lBones)
      bones.push_back(bone.Json());
    for (const CAnimeTestMarkers& set : m_lMarkers)
    {
      std::vector<std::string> frames, names;
      for (int frame : set.m_lFrames)
        frames.push_back(std::to_string(frame));
      // Marker names get their quotes here, unlike channel values, so tests pass them bare.
      for (const std::string& name : set.m_lNames)
        names.push_back(AnimeTestString(name));
      markers.push_back("{\"name\":" + AnimeTestString(set.m_sAction) + ",\"pose\":{\"when\":[" + AnimeTestJoin(frames) +
                        "],\"val\":[" + AnimeTestJoin(names) + "]}}");
    }
    return "{\"type\":\"BoneLayer\",\"name\":" + AnimeTestString(m_sName) + ",\"actions\":[" + AnimeTestJoin(actions) +
           "],\"layers\":[" + AnimeTestJoin(layers) + "],\"skeleton\":{\"bones\":[" + AnimeTestJoin(bones) +
           "]},\"timeline_markers\":{\"actions\":[" + AnimeTestJoin(markers) + "]}}";
  }
};

// The project document around the given top-level layer texts.
inline std::string AnimeTestProject(const std::vector<std::string>& topLayers, int width = 640, int height = 480)
{
  return "{\"project_data\":{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
         "},\"layers\":[" + AnimeTestJoin(topLayers) + "]}";
}

// A package holding the project as "Project.animeproj" after the other entries.
inline bool WriteAnimeTestPackage(const std::string& path, const std::string& projectJson,
                                  std::vector<CZipTestEntry> otherEntries = {})
{
  // The list was taken by value, so adding the project entry leaves the caller's own list alone.
  otherEntries.push_back({"Project.animeproj", projectJson, false});
  return WriteZipFile(path, otherEntries);
}
