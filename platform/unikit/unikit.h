// Unicode conversion kit: the calls the encoding converters make.
#pragma once
