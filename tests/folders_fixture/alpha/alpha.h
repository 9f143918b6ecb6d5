// The program alpha's own header.
#pragma once
