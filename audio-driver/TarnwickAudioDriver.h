/* The TarnwickAudio driver as its host sees it: the factory, the interface
 * table of entry points, the host's one call back, the property addresses
 * and value layouts, and the small reference-counted values (strings,
 * numbers, booleans) that string and property-list properties carry.
 *
 * The driver gives two devices: the iMac output (object 2), listed only
 * while a client runs IO on the loop-back capture device (object 6), and
 * the capture device itself. What is played to the first is read back from
 * the second through the loop ring (TarnwickAudioLoop.h).
 *
 * The host calls the entries from any thread. Property-change notices never
 * reach the host on the calling thread: they are queued on the driver's own
 * serial queue and arrive in the order they were queued. Nothing on the IO
 * path locks, allocates or calls the host. */
#ifndef TARNWICK_AUDIO_DRIVER_H
#define TARNWICK_AUDIO_DRIVER_H

#include <stdbool.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TK_FOURCC(a, b, c, d) \
    ((uint32_t)(uint8_t)(a) << 24 | (uint32_t)(uint8_t)(b) << 16 | (uint32_t)(uint8_t)(c) << 8 | (uint32_t)(uint8_t)(d))

typedef uint32_t tk_object_id;
typedef int32_t tk_status;

/* Status codes. */
enum {
    TK_OK = 0,
    TK_ERR_BAD_OBJECT = TK_FOURCC('!', 'o', 'b', 'j'),
    TK_ERR_ILLEGAL_OPERATION = TK_FOURCC('n', 'o', 'p', 'e'),
    TK_ERR_UNKNOWN_PROPERTY = TK_FOURCC('w', 'h', 'o', '?'),
    TK_ERR_BAD_PROPERTY_SIZE = TK_FOURCC('!', 's', 'i', 'z'),
    TK_ERR_UNSUPPORTED_OPERATION = TK_FOURCC('u', 'n', 'o', 'p'),
    TK_ERR_UNSUPPORTED_FORMAT = TK_FOURCC('!', 'd', 'a', 't'),
};
#define TK_E_NOINTERFACE ((int32_t)0x80000004u)

/* Object ids. */
enum {
    TK_OBJECT_PLUGIN = 1,
    TK_OBJECT_IMAC_DEVICE = 2,
    TK_OBJECT_IMAC_STREAM = 3,
    TK_OBJECT_VOLUME = 4,
    TK_OBJECT_MUTE = 5,
    TK_OBJECT_CAPTURE_DEVICE = 6,
    TK_OBJECT_CAPTURE_STREAM = 7,
};

/* Scopes, the main element, and the two IO operations the driver does. */
enum {
    TK_SCOPE_GLOBAL = TK_FOURCC('g', 'l', 'o', 'b'),
    TK_SCOPE_INPUT = TK_FOURCC('i', 'n', 'p', 't'),
    TK_SCOPE_OUTPUT = TK_FOURCC('o', 'u', 't', 'p'),
    TK_ELEMENT_MAIN = 0,
    TK_IO_WRITE_MIX = TK_FOURCC('r', 'i', 't', 'e'),
    TK_IO_READ_INPUT = TK_FOURCC('r', 'e', 'a', 'd'),
};

typedef struct tk_property_address {
    uint32_t selector;
    uint32_t scope;
    uint32_t element;
} tk_property_address;

/* Value layouts of the properties that are not plain numbers or lists. */
typedef struct tk_value_range {
    double minimum;
    double maximum;
} tk_value_range;

typedef struct tk_stream_format {
    double sample_rate;
    uint32_t format_id;
    uint32_t format_flags;
    uint32_t bytes_per_packet;
    uint32_t frames_per_packet;
    uint32_t bytes_per_frame;
    uint32_t channels_per_frame;
    uint32_t bits_per_channel;
    uint32_t reserved;
} tk_stream_format;

typedef struct tk_ranged_format {
    tk_stream_format format;
    tk_value_range sample_rate_range;
} tk_ranged_format;

typedef struct tk_channel_description {
    uint32_t label;
    uint32_t flags;
    float coordinates[3];
} tk_channel_description;

typedef struct tk_stereo_layout {
    uint32_t layout_tag;
    uint32_t bitmap;
    uint32_t description_count;
    tk_channel_description descriptions[2];
} tk_stereo_layout;

typedef struct tk_custom_property_info {
    uint32_t selector;
    uint32_t data_type;
    uint32_t qualifier_type;
} tk_custom_property_info;

/* A moment on both devices' shared time line. */
typedef struct tk_time_stamp {
    double sample_time;
    uint64_t host_time;
} tk_time_stamp;

typedef struct tk_io_cycle_info {
    uint64_t cycle_counter;
    tk_time_stamp current_time;
    tk_time_stamp input_time;
    tk_time_stamp output_time;
} tk_io_cycle_info;

typedef struct tk_uuid {
    uint8_t bytes[16];
} tk_uuid;

/* A reference-counted immutable value: a string of UTF-16 units, a number,
 * a boolean or raw bytes. A value handed out by the driver (a string
 * property, 'tbav') is retained for the caller, who releases it. */
typedef struct tk_value tk_value;
typedef enum tk_value_kind { TK_VALUE_STRING = 1, TK_VALUE_NUMBER, TK_VALUE_BOOLEAN, TK_VALUE_DATA } tk_value_kind;

tk_value* tk_value_string(const uint16_t* units, uint32_t count);
tk_value* tk_value_string_utf8(const char* text); /* null for text that is not UTF-8 */
tk_value* tk_value_number(int64_t number);
tk_value* tk_value_boolean(bool flag);
tk_value* tk_value_data(const void* bytes, uint32_t size);
tk_value* tk_value_retain(tk_value* value);
void tk_value_release(tk_value* value);
tk_value_kind tk_value_kind_of(const tk_value* value);
uint32_t tk_value_string_length(const tk_value* value); /* UTF-16 units */
const uint16_t* tk_value_string_units(const tk_value* value);
/* The string as UTF-8 into `out` (NUL-terminated, cut to fit); returns the full length. */
uint32_t tk_value_string_copy_utf8(const tk_value* value, char* out, uint32_t capacity);
int64_t tk_value_number_of(const tk_value* value); /* a boolean as 0 or 1 */

/* What the host offers the driver: one call that tells it of changed properties. */
typedef struct tk_host_interface tk_host_interface;
struct tk_host_interface {
    tk_status (*properties_changed)(const tk_host_interface* host, tk_object_id object, uint32_t count,
                                    const tk_property_address* addresses);
    void* context;
};

typedef struct tk_driver_interface tk_driver_interface;
typedef const tk_driver_interface* tk_driver_ref;

/* The entry points, in this order. */
struct tk_driver_interface {
    int32_t (*query_interface)(tk_driver_ref driver, tk_uuid uuid, void** out);
    uint32_t (*add_ref)(tk_driver_ref driver);
    uint32_t (*release)(tk_driver_ref driver);
    tk_status (*initialize)(tk_driver_ref driver, const tk_host_interface* host);
    tk_status (*create_device)(tk_driver_ref driver, const void* description, pid_t client, tk_object_id* out_device);
    tk_status (*destroy_device)(tk_driver_ref driver, tk_object_id device);
    tk_status (*add_device_client)(tk_driver_ref driver, tk_object_id device, pid_t client);
    tk_status (*remove_device_client)(tk_driver_ref driver, tk_object_id device, pid_t client);
    tk_status (*perform_config_change)(tk_driver_ref driver, tk_object_id device, uint64_t action, void* info);
    tk_status (*abort_config_change)(tk_driver_ref driver, tk_object_id device, uint64_t action, void* info);
    bool (*has_property)(tk_driver_ref driver, tk_object_id object, pid_t client, const tk_property_address* address);
    tk_status (*is_property_settable)(tk_driver_ref driver, tk_object_id object, pid_t client,
                                      const tk_property_address* address, bool* out_settable);
    tk_status (*get_property_data_size)(tk_driver_ref driver, tk_object_id object, pid_t client,
                                        const tk_property_address* address, uint32_t qualifier_size,
                                        const void* qualifier, uint32_t* out_size);
    tk_status (*get_property_data)(tk_driver_ref driver, tk_object_id object, pid_t client,
                                   const tk_property_address* address, uint32_t qualifier_size, const void* qualifier,
                                   uint32_t in_size, uint32_t* out_size, void* out_data);
    tk_status (*set_property_data)(tk_driver_ref driver, tk_object_id object, pid_t client,
                                   const tk_property_address* address, uint32_t qualifier_size, const void* qualifier,
                                   uint32_t in_size, const void* data);
    tk_status (*start_io)(tk_driver_ref driver, tk_object_id device, uint32_t client);
    tk_status (*stop_io)(tk_driver_ref driver, tk_object_id device, uint32_t client);
    tk_status (*get_zero_time_stamp)(tk_driver_ref driver, tk_object_id device, uint32_t client,
                                     double* out_sample_time, uint64_t* out_host_time, uint64_t* out_seed);
    tk_status (*will_do_io_operation)(tk_driver_ref driver, tk_object_id device, uint32_t client, uint32_t operation,
                                      bool* out_will_do, bool* out_in_place);
    tk_status (*begin_io_operation)(tk_driver_ref driver, tk_object_id device, uint32_t client, uint32_t operation,
                                    uint32_t frame_count, const tk_io_cycle_info* cycle);
    tk_status (*do_io_operation)(tk_driver_ref driver, tk_object_id device, tk_object_id stream, uint32_t client,
                                 uint32_t operation, uint32_t frame_count, const tk_io_cycle_info* cycle,
                                 void* main_buffer, void* secondary_buffer);
    tk_status (*end_io_operation)(tk_driver_ref driver, tk_object_id device, uint32_t client, uint32_t operation,
                                  uint32_t frame_count, const tk_io_cycle_info* cycle);
};

/* The plug-in type the factory answers, and the two interfaces QueryInterface gives. */
#define TK_PLUGIN_TYPE_UUID \
    {{0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A, 0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB}}
#define TK_UNKNOWN_INTERFACE_UUID \
    {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}
#define TK_DRIVER_INTERFACE_UUID \
    {{0xEE, 0xA5, 0x77, 0x3D, 0xCC, 0x43, 0x49, 0xF1, 0x8E, 0x00, 0x8F, 0x96, 0xE7, 0xD2, 0x3B, 0x17}}

/* The factory: the driver reference for the plug-in type, else null. The
 * allocator argument is not used. */
void* TarnwickAudio_Create(void* allocator, tk_uuid requested_type);

/* Host clock: nanoseconds of the monotonic clock. */
uint64_t tk_host_time(void);

#ifdef __cplusplus
}
#endif

#endif
