#pragma once
// The pictures of the hillside's extruded rock edge:
//   levels/hillside/art/rock_edge        a ledge of layered sandstone with a
//                                        ragged, mossy top and a darker,
//                                        undercut foot; the extrusion bulges
//                                        it out of the plane
//   levels/hillside/art/rock_edge_boss   a soft white mound on clear ground,
//                                        the height map that lifts the
//                                        ledge's shoulder further

#include <filesystem>

bool WriteExtrudeSamples(const char* tool, const std::filesystem::path& root);
