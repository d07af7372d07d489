# The registered processor types, one morvex_processor(...) call per type (cmake/morvex.cmake):
# the type's package folder (its factory.h declares NewFactory()) and its road test in
# api/roadtest/ with the further targets that test links, and FORWARDS_LATER where the type's
# instances hand batches on after their consume call has returned. The order is the registration
# table's: the service, the settings reference and the request fuzzer receive the factories in it.
# A new type is its folder and one call here, at the end (scripts/new-processor writes both).
morvex_processor(components/processor/asimstandardizationprocessor ROAD_TEST asim_standardization
                 platform_otlpjson)
morvex_processor(platform/processors/attributes ROAD_TEST attributes platform_otlpjson)
morvex_processor(platform/processors/batch FORWARDS_LATER ROAD_TEST batch
                 platform_processors_memory_limiter platform_processors_attributes
                 platform_processors_resource platform_otlpjson)
morvex_processor(platform/processors/nop ROAD_TEST nop)
morvex_processor(platform/processors/cumulative_to_delta ROAD_TEST cumulative_to_delta
                 platform_otlpjson)
morvex_processor(platform/processors/delta_to_cumulative ROAD_TEST delta_to_cumulative
                 platform_otlpjson)
morvex_processor(components/processor/datapointcountprocessor ROAD_TEST datapointcount)
morvex_processor(platform/processors/delta_to_rate ROAD_TEST delta_to_rate platform_otlpjson)
morvex_processor(platform/processors/drain ROAD_TEST drain platform_otlpjson)
morvex_processor(platform/processors/filter ROAD_TEST filter platform_otlpjson)
morvex_processor(platform/processors/gen_ai_normalizer ROAD_TEST gen_ai_normalizer
                 platform_otlpjson)
morvex_processor(platform/processors/groupbyattrs ROAD_TEST groupbyattrs platform_otlpjson)
morvex_processor(platform/processors/groupbytrace FORWARDS_LATER ROAD_TEST groupbytrace
                 platform_otlpjson)
morvex_processor(platform/processors/interval FORWARDS_LATER ROAD_TEST interval platform_otlpjson)
morvex_processor(platform/processors/k8s_attributes ROAD_TEST k8s_attributes platform_httpx
                 platform_testenv platform_otlpjson)
morvex_processor(components/processor/logcountprocessor ROAD_TEST logcount)
morvex_processor(platform/processors/log_dedup FORWARDS_LATER ROAD_TEST log_dedup
                 platform_otlpjson)
morvex_processor(platform/processors/logstransform ROAD_TEST logstransform platform_otlpjson)
morvex_processor(components/processor/lookupprocessor ROAD_TEST lookup
                 components_processor_lookupprocessor_internal_lookuptest platform_otlpjson)
morvex_processor(components/processor/maskprocessor ROAD_TEST mask platform_otlpjson)
morvex_processor(platform/processors/memory_limiter ROAD_TEST memory_limiter platform_otlpjson)
morvex_processor(components/processor/metricextractprocessor ROAD_TEST metricextract)
morvex_processor(components/processor/ocsfstandardizationprocessor ROAD_TEST ocsf_standardization
                 components_processor_ocsfstandardizationprocessor_ocsf_testdata platform_otlpjson)
morvex_processor(platform/processors/metricsgeneration ROAD_TEST metricsgeneration
                 platform_otlpjson)
morvex_processor(components/processor/metricstatsprocessor FORWARDS_LATER ROAD_TEST metricstats
                 components_processor_datapointcountprocessor platform_otlpjson)
morvex_processor(platform/processors/metrics_transform ROAD_TEST metrics_transform
                 platform_otlpjson)
morvex_processor(platform/processors/probabilistic_sampler ROAD_TEST probabilistic_sampler
                 platform_otlpjson)
morvex_processor(platform/processors/redaction ROAD_TEST redaction platform_otlpjson)
morvex_processor(components/processor/randomfailureprocessor ROAD_TEST randomfailure)
morvex_processor(components/processor/removeemptyvaluesprocessor ROAD_TEST removeemptyvalues
                 platform_otlpjson)
morvex_processor(components/processor/resourceattributetransposerprocessor ROAD_TEST
                 resourceattributetransposer)
morvex_processor(platform/processors/resource_detection ROAD_TEST resource_detection platform_httpx
                 platform_testenv platform_otlpjson)
morvex_processor(platform/processors/resource ROAD_TEST resource platform_otlpjson)
morvex_processor(components/processor/samplingprocessor ROAD_TEST sampling)
morvex_processor(components/processor/spancountprocessor ROAD_TEST spancount)
morvex_processor(platform/processors/span ROAD_TEST span platform_otlpjson)
morvex_processor(components/processor/threatenrichmentprocessor ROAD_TEST threat_enrichment
                 platform_otlpjson)
morvex_processor(components/processor/throughputmeasurementprocessor ROAD_TEST
                 throughputmeasurement)
morvex_processor(platform/processors/tail_sampling FORWARDS_LATER ROAD_TEST tail_sampling
                 platform_otlpjson)
morvex_processor(components/processor/topologyprocessor ROAD_TEST topology)
morvex_processor(platform/processors/transform ROAD_TEST transform platform_otlpjson)
morvex_processor(platform/processors/unroll ROAD_TEST unroll platform_otlpjson)
morvex_processor(platform/processors/metric_start_time ROAD_TEST metric_start_time platform_httpx
                 platform_testenv platform_otlpjson)
morvex_processor(components/processor/logtypedetectionprocessor ROAD_TEST log_type_detection
                 platform_otlpjson)
