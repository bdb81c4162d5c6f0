#ifndef GUIPOLICYCONFIRM_H
#define GUIPOLICYCONFIRM_H

// Makes the volume policy's questions (such as copying a configuration onto
// drives with other serial numbers) a Yes/No box without a parent window,
// No being the default button.
void InstallPolicyConfirmHandler();

#endif
