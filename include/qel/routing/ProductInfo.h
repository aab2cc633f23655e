/* The texts that name the running product; the recording service replaces the first five. */
#ifndef qel_routing_ProductInfo_h
#define qel_routing_ProductInfo_h

#ifdef __cplusplus
extern "C" {
#endif

struct QEL_RoutingServiceProductInfo {
    const char *executable_name;
    const char *shell_executable_name;
    const char *product_name;
    const char *log_product_name;
    const char *default_app_name;
};

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_ProductInfo_h */
