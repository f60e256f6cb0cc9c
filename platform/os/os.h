// Operating-system helpers shared by the engine and the programs beside it.
#pragma once
