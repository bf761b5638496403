#pragma once
// The editor's picture exports for the art tools: a level's layers, its
// finished picture and the world map, each with a JSON description. They run
// as worker jobs.

class CEdit_Worker;

void ExportLevel(CEdit_Worker& worker, bool nearby, float scale, bool pictureOnly);
void ExportMap(CEdit_Worker& worker);
