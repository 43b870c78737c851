/* c_host --inspect: the module information against the file's bytes. */
#ifndef C_HOST_INSPECT_H
#define C_HOST_INSPECT_H

/* 0 when everything agrees; the disagreements go to standard error. */
int Inspect(const unsigned char* file, long size);

#endif
