/* What an adapter's stream reader or writer listener reaches its port through. The adapter gets
 * this cell, never the port: deleting the port first cuts the cell off (waiting for a call under
 * way), so a listener call that comes late, or an adapter entity whose deletion failed and that
 * stays alive, can never reach a freed port. The cell lock is taken only by the adapter's
 * listener thread and by the port's disable; the route's event-queue lock may be taken inside
 * it, never the other way round. */
#ifndef router_service_StreamPortListener_h
#define router_service_StreamPortListener_h

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERStreamPort;
struct ROUTERStreamPortListener;

typedef void (*ROUTERStreamPortListener_CallFnc)(struct ROUTERStreamPort *port, const void *arg);

struct ROUTERStreamPortListener *ROUTERStreamPortListener_new(struct ROUTERStreamPort *port);
/* Calls `fnc` with the port and `arg` unless the cell was cut off; 1 when it did. A call made
 * from inside the cell's own call on the same thread goes straight through. */
int ROUTERStreamPortListener_call(struct ROUTERStreamPortListener *self,
                                  ROUTERStreamPortListener_CallFnc fnc, const void *arg);
/* After it returns no call reaches the port. */
void ROUTERStreamPortListener_cutOff(struct ROUTERStreamPortListener *self);
/* Only once the adapter entity holding the cell is gone. */
void ROUTERStreamPortListener_delete(struct ROUTERStreamPortListener *self);
/* For a cell an adapter entity that could not be deleted still holds: cuts it off and keeps it
 * for the life of the process (one small cell per failed deletion). */
void ROUTERStreamPortListener_keep(struct ROUTERStreamPortListener *self);

#ifdef __cplusplus
}
#endif

#endif /* router_service_StreamPortListener_h */
