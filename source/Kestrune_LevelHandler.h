#pragma once
// STAND-IN for the level handler (the world core's level handler replaces
// it): only the start of the main ball when a level is activated without a
// ball handed over from another level. The requests, streaming, hand-over
// and the rest of the activation come with the level handler.

class CLevel;
class CObject_Ball;

// The main ball at the level's default spawner (which then sees it spawned),
// else at the centre of the level's bounds.
CObject_Ball* SpawnStartBall(CLevel& level);
