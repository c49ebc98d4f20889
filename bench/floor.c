/* The benchmark's floor for the text protocol: streams every row of one
 * query from the server (mysql_use_result + mysql_fetch_row) and throws it
 * away. Nothing is converted or written, so its time is what any client
 * needs just to receive the rows as text.
 *
 *   bench_floor HOST PORT USER PASSWORD DATABASE QUERY
 *   bench_floor HOST PORT USER PASSWORD DATABASE --each-table
 *   bench_floor HOST PORT USER PASSWORD DATABASE --all-tables
 *
 * --each-table streams SELECT * of every table of DATABASE in turn on the
 * one connection. --all-tables sends the SELECT * of every table as one
 * multi-statement query (the connection made with multi-statements on) and
 * streams the results in turn: the fewest round trips the protocol allows
 * (connect, list, one query). Prints "rows=N bytes=M" (M = sum of the field
 * lengths) on stdout, with " tables=K" for both. */
#include <mysql.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "floor_common.h"

static const char program[] = "bench_floor";

/* Streams the result the connection has next (of query) into the totals;
 * prints the error and returns -1 on failure. */
static int stream_result(MYSQL *db, const char *query, unsigned long long *rows, unsigned long long *bytes) {
    MYSQL_RES *res = mysql_use_result(db);
    if (!res) {
        if (mysql_errno(db))
            fprintf(stderr, "%s: use result: %s\n", program, mysql_error(db));
        else
            fprintf(stderr, "%s: the query gives no rows: %s\n", program, query);
        return -1;
    }
    unsigned fields = mysql_num_fields(res);
    MYSQL_ROW row;
    while ((row = mysql_fetch_row(res)) != NULL) {
        unsigned long *len = mysql_fetch_lengths(res);
        for (unsigned i = 0; i < fields; ++i)
            *bytes += len[i];
        ++*rows;
    }
    /* A NULL row is either the end or a broken stream. */
    int failed = mysql_errno(db) != 0;
    if (failed)
        fprintf(stderr, "%s: fetch: %s\n", program, mysql_error(db));
    mysql_free_result(res);
    return failed ? -1 : 0;
}

/* Streams one query into the totals; prints the error and returns -1 on
 * failure. */
static int stream(MYSQL *db, const char *query, unsigned long long *rows,
                  unsigned long long *bytes) {
    if (mysql_query(db, query)) {
        fprintf(stderr, "%s: query: %s\n", program, mysql_error(db));
        return -1;
    }
    return stream_result(db, query, rows, bytes);
}

static int all_tables(int argc, char **argv) {
    MYSQL *db = floor_connect(program, argc, argv, CLIENT_MULTI_STATEMENTS);
    if (!db)
        return 1;
    floor_queries queries;
    if (floor_queries_open(&queries, program, db, FLOOR_EACH_TABLE)) {
        mysql_close(db);
        return 1;
    }
    /* The statements joined by ";". */
    char *text = NULL;
    size_t used = 0, size = 0;
    const char *query;
    int got;
    while ((got = floor_queries_next(&queries, program, &query)) == 1) {
        size_t len = strlen(query);
        if (used + len + 2 > size) {
            size_t grown_size = 2 * size + len + 2;
            char *grown = realloc(text, grown_size);
            if (!grown) {
                got = -1;
                fprintf(stderr, "%s: out of memory\n", program);
                break;
            }
            text = grown;
            size = grown_size;
        }
        if (used)
            text[used++] = ';';
        memcpy(text + used, query, len);
        used += len;
        text[used] = '\0';
    }
    unsigned long long rows = 0, bytes = 0;
    int failed = got < 0;
    if (!failed && used) {
        if (mysql_real_query(db, text, (unsigned long)used)) {
            fprintf(stderr, "%s: query: %s\n", program, mysql_error(db));
            failed = 1;
        }
        for (int status = 0; !failed && status == 0; status = mysql_next_result(db)) {
            if (stream_result(db, "the batch", &rows, &bytes))
                failed = 1;
        }
        if (!failed && mysql_errno(db)) {
            fprintf(stderr, "%s: next result: %s\n", program, mysql_error(db));
            failed = 1;
        }
    }
    free(text);
    if (!failed)
        floor_report(&queries, rows, bytes);
    floor_queries_close(&queries);
    mysql_close(db);
    return failed;
}

int main(int argc, char **argv) {
    if (argc == 7 && strcmp(argv[6], FLOOR_ALL_TABLES) == 0)
        return all_tables(argc, argv);
    return floor_main(program, argc, argv, stream);
}
